/*
 * Stores, per package name, the date of the user's last score or comment in orb_commentstatus,
 * through the CommentStatus connection opened by a StoreFrame. markToday counts the package's
 * rows, then updates the matching column or inserts a new row holding only that column. findStatus
 * reads the columns back by position.
 */
#include "store/CommentStatusDao.h"

#include "store/DbConnection.h"
#include "store/StoreFrame.h"
#include "store/StoreLog.h"

#include <QDate>
#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

CommentStatusDao::CommentStatusDao(QObject *parent)
    : QObject(parent)
{
}

void CommentStatusDao::markToday(int kind, const QString &packageName)
{
    // Only Score (1) and Comment (2) pass, because the kind also picks the column name that is
    // pasted into the SQL text.
    if (kind != Score && kind != Comment) {
        qCDebug(storeLog) << "markToday: unknown kind" << kind;
        return;
    }
    StoreFrame frame(DbConnection::CommentStatus);
    if (!frame.isOpen())
        return;
    QSqlQuery count(frame.db());
    count.prepare(QStringLiteral("select count(1) from orb_commentstatus where packageName = ?"));
    count.addBindValue(packageName);
    // If the count query fails or returns no row, nothing is written.
    if (!count.exec() || !count.next())
        return;
    const bool exists = count.value(0).toInt() >= 1;
    count.finish();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Example: kind 2 for a package without a row inserts packageName and commentDate as today,
    // leaving scoreDate unset.
    const QString column = kind == Score ? QStringLiteral("scoreDate") : QStringLiteral("commentDate");
    QSqlQuery write(frame.db());
    if (exists) {
        write.prepare(QStringLiteral("update orb_commentstatus set  ") + column
                      + QStringLiteral("=? where packageName = ?"));
        write.addBindValue(today);
        write.addBindValue(packageName);
    } else {
        write.prepare(QStringLiteral("insert into orb_commentstatus(packageName,") + column
                      + QStringLiteral(") values(?,?)"));
        write.addBindValue(packageName);
        write.addBindValue(today);
    }
    write.exec();
}

CommentStatus CommentStatusDao::findStatus(const QString &packageName)
{
    CommentStatus status;
    StoreFrame frame(DbConnection::CommentStatus);
    if (!frame.isOpen())
        return status;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from orb_commentstatus where packageName=?"));
    query.addBindValue(packageName);
    if (!query.exec())
        return status;
    // Values are taken as packageName, scoreDate and commentDate in that order. With several
    // matching rows the last one read stands; with none the fields stay empty.
    while (query.next()) {
        status.packageName = query.value(0).toString();
        status.scoreDate = query.value(1).toString();
        status.commentDate = query.value(2).toString();
    }
    return status;
}
