/*
 * Runs one prepared SQLite statement directly on the native handle of an open QSQLITE connection.
 * The constructor prepares the text, bind fills the placeholders, next steps through the rows, and
 * text, integer and real read columns of the current row. Failures are kept in error and
 * errorCode. After a failed prepare the statement stays null, so isValid, bind and next all report
 * false.
 */
#include "store/SqliteStatement.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// The driver exposes its handle as a variant. The type-name check turns away any variant that does
// not hold a sqlite3 pointer, such as one from another driver.
sqlite3 *SqliteStatement::handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // constData points at the stored sqlite3 pointer, so one dereference gives the handle.
    return *static_cast<sqlite3 *const *>(handle.constData());
}

SqliteStatement::SqliteStatement(const QSqlDatabase &db, const QString &sql)
{
    sqlite3 *handle = handleOf(db);
    if (!handle) {
        m_error = QStringLiteral("no open SQLite connection");
        return;
    }
    const QByteArray text = sql.toUtf8();
    // The byte length is passed, so no terminator is needed. The tail pointer is discarded, so
    // only the first statement in the text is compiled.
    if (sqlite3_prepare_v2(handle, text.constData(), text.size(), &m_statement, nullptr) != SQLITE_OK) {
        m_errorCode = sqlite3_extended_errcode(handle);
        m_error = QString::fromUtf8(sqlite3_errmsg(handle));
        // Finalizing the null pointer SQLite leaves on failure is harmless. Nulling keeps isValid
        // false.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    // sqlite3_finalize accepts null, so a statement that failed to prepare needs no check.
    sqlite3_finalize(m_statement);
}

bool SqliteStatement::isValid() const
{
    return m_statement != nullptr;
}

bool SqliteStatement::bind(const QVariantList &values)
{
    if (!m_statement)
        return false;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        // SQLite numbers placeholders from 1, so value i binds to placeholder i+1.
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(m_statement, index);
        } else {
            // Bool and every integer width go through int64, so true binds as 1. Any type not
            // listed, such as a date, is bound as the UTF-8 of its toString form.
            switch (static_cast<QMetaType::Type>(value.type())) {
            case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
            case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
                rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
                break;
            case QMetaType::Double: case QMetaType::Float:
                rc = sqlite3_bind_double(m_statement, index, value.toDouble());
                break;
            default: {
                const QByteArray text = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes. That copy is required because text
                // is destroyed when this block ends.
                rc = sqlite3_bind_text(m_statement, index, text.constData(), text.size(), SQLITE_TRANSIENT);
            }
            }
        }
        // Binding stops at the first failure; placeholders already bound keep their values.
        if (rc != SQLITE_OK) {
            m_errorCode = rc;
            m_error = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
    }
    return true;
}

bool SqliteStatement::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end and records nothing. Any other code is read back from the
    // connection as an extended code.
    if (rc != SQLITE_DONE) {
        m_errorCode = sqlite3_extended_errcode(sqlite3_db_handle(m_statement));
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
    }
    return false;
}

int SqliteStatement::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

int SqliteStatement::columnIndex(const char *name) const
{
    // Called for every row read: plain byte compares, no text made.
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        // The compare is exact and case-sensitive against the name SQLite reports, so for an
        // aliased column the alias is what must be passed.
        if (qstrcmp(sqlite3_column_name(m_statement, i), name) == 0)
            return i;
    }
    return -1;
}

QString SqliteStatement::error() const
{
    return m_error;
}

int SqliteStatement::errorCode() const
{
    return m_errorCode;
}

QString SqliteStatement::text(int column) const
{
    // Column bytes are copied at once, with their byte count, so the string keeps any embedded NUL
    // and does not depend on the pointer after the next step.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}
