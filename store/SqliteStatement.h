#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

// A statement run directly on the SQLite handle of an open QSQLITE
// connection, inside the transaction that connection holds. The catalogue
// lists read tens of thousands of rows; reading them without QtSql's
// per-row QVariant vectors halves their cost.
class SqliteStatement final
{
public:
    SqliteStatement(const QSqlDatabase &db, const QString &sql);
    // The SQLite handle of an open QSQLITE connection, or null.
    static sqlite3 *handleOf(const QSqlDatabase &db);
    ~SqliteStatement();

    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const;
    // Binds the values in order: integers as 64-bit, reals as doubles,
    // everything else as text (a null variant as NULL).
    bool bind(const QVariantList &values);
    // True while a row is available; false at the end or on an error.
    bool next();
    QString error() const;
    // SQLite's extended result code of the failure, SQLITE_OK without one.
    int errorCode() const;
    // Columns of each result row; reading past them is undefined in SQLite.
    int columnCount() const;
    // The position of the result column of that name, or -1.
    int columnIndex(const char *name) const;

    QString text(int column) const;     // NULL reads as empty
    qint64 integer(int column) const;   // NULL reads as 0
    double real(int column) const;      // NULL reads as 0.0

private:
    sqlite3_stmt *m_statement = nullptr;
    QString m_error;
    int m_errorCode = 0;
};
