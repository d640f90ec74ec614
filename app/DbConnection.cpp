#include "app/DbConnection.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>

void addConnection(const QString &name, const QString &filePath)
{
    // Replacing a connection that a handle still refers to would warn; the
    // stores hold no handles between operations, so removing first is safe.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(filePath);
}

QSqlDatabase openConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE=1"));
    if (db.isOpen())
        return db;
    if (db.open()) {
        if (db.driver()->hasFeature(QSqlDriver::Transactions))
            db.transaction();
    } else {
        qDebug() << "Cannot open database";
    }
    return db;
}

void closeConnection(QSqlDatabase &db)
{
    if (!db.isValid()) {
        qDebug() << "db db_connection is invaild ";
        return;
    }
    if (!db.commit()) {
        qDebug() << "db error:  " << db.lastError().text();
        db.rollback();
    }
    db.close();
}
