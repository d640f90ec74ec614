/*
 * Keeps one row per package in orb_user_task on the Installed connection: record writes a status
 * with the current time, forget deletes the row, statusOf and all read rows back, and isUsersTask
 * checks a row against orb_installed_software. Each method opens its own StoreFrame and returns a
 * neutral value (false, 0 or an empty map) when the frame is closed or a query fails. Only record
 * creates the table; forget counts a missing table as success, and the readers then return
 * nothing.
 */
#include "store/UserTaskDao.h"

#include "store/DbConnection.h"
#include "store/StoreFrame.h"
#include "store/StoreLog.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

const QString UserTaskDao::createSql = QStringLiteral(
    "create table if not exists orb_user_task ("
    "packageName varchar(100) primary key not null, "
    "status smallint not null, "
    "recordedtime bigint not null)");

namespace {

// Runs a prepared query and logs the error under `what` when it fails, so callers can return its
// result directly.
bool run(QSqlQuery &query, const char *what)
{
    if (query.exec())
        return true;
    qCDebug(storeLog) << "orb_user_task" << what << "failed:" << query.lastError().text();
    return false;
}

} // namespace

bool UserTaskDao::record(const QString &packageName, qint16 status)
{
    StoreFrame frame(DbConnection::Installed);
    if (!frame.isOpen())
        return false;
    // Files from before the table existed get it on the first task.
    QSqlQuery create(frame.db());
    create.prepare(createSql);
    if (!run(create, "create"))
        return false;
    QSqlQuery query(frame.db());
    // The primary key on packageName makes "insert or replace" keep one row per package: a second
    // record overwrites the status and the time.
    query.prepare(QStringLiteral("insert or replace into orb_user_task values(?, ?, ?)"));
    query.addBindValue(packageName);
    query.addBindValue(status);
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    return run(query, "write");
}

bool UserTaskDao::forget(const QString &packageName)
{
    StoreFrame frame(DbConnection::Installed);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    query.prepare(QStringLiteral("delete from orb_user_task where packageName = ?"));
    query.addBindValue(packageName);
    // No table yet: nothing recorded, nothing to forget.
    return query.exec() || !frame.db().tables().contains(QStringLiteral("orb_user_task"));
}

qint16 UserTaskDao::statusOf(const QString &packageName)
{
    StoreFrame frame(DbConnection::Installed);
    if (!frame.isOpen())
        return 0;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select status from orb_user_task where packageName = ?"));
    query.addBindValue(packageName);
    // A missing table makes exec fail and a missing row makes next fail; both give 0, the same
    // answer as no recorded task.
    if (!query.exec() || !query.next())
        return 0;
    return qint16(query.value(0).toInt());
}

bool UserTaskDao::isUsersTask(const QString &packageName)
{
    StoreFrame frame(DbConnection::Installed);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    // The join counts a row only when both tables hold the same status: a recorded Installing
    // against an installed row now marked Installed gives 0, so false.
    query.prepare(QStringLiteral("select count(1) from orb_user_task t join orb_installed_software s "
                                 "on s.packageName = t.packageName and s.status = t.status "
                                 "where t.packageName = ?"));
    query.addBindValue(packageName);
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

QMap<QString, qint16> UserTaskDao::all()
{
    QMap<QString, qint16> tasks;
    StoreFrame frame(DbConnection::Installed);
    if (!frame.isOpen())
        return tasks;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select packageName, status from orb_user_task")))
        return tasks;
    // packageName is the table's key, so each name is inserted once.
    while (query.next())
        tasks.insert(query.value(0).toString(), qint16(query.value(1).toInt()));
    return tasks;
}
