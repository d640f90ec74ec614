/*
 * Reads and writes the upload queue of offline scores and comments. Each call opens its own
 * StoreFrame on the offline-comment connection and returns a failure value (false, an empty list
 * or zero) when the frame is not open. Deletion takes explicit ids, so a batch read by
 * firstOfflineComments can be removed on its own.
 */
#include "store/OfflineCommentDao.h"

#include "store/DbConnection.h"
#include "store/StoreFrame.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

OfflineCommentDao::OfflineCommentDao(QObject *parent)
    : QObject(parent)
{
}

bool OfflineCommentDao::hasOfflineComments()
{
    StoreFrame frame(DbConnection::OfflineComment);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    // A failed query reads as an empty queue.
    return query.exec(QStringLiteral("select * from offlineappcomment  limit 1")) && query.next();
}

QList<OfflineComment> OfflineCommentDao::firstOfflineComments()
{
    QList<OfflineComment> comments;
    StoreFrame frame(DbConnection::OfflineComment);
    if (!frame.isOpen())
        return comments;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from offlineappcomment order by commentid limit ?"));
    // batchSize is 5, so at most five rows come back, lowest commentid first.
    query.addBindValue(batchSize);
    if (!query.exec())
        return comments;
    while (query.next())
        comments.append(OfflineComment::fromCommentRow(query));
    return comments;
}

bool OfflineCommentDao::deleteOfflineComments(const QList<qint32> &commentIds)
{
    // An empty list would produce "in ()", so the method succeeds without opening the database.
    if (commentIds.isEmpty())
        return true;
    StoreFrame frame(DbConnection::OfflineComment);
    if (!frame.isOpen())
        return false;
    QStringList marks;
    // One placeholder per id: three ids give "in (?,?,?)", and each id is then bound in order.
    for (int i = 0; i < commentIds.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery query(frame.db());
    query.prepare(QStringLiteral("delete from offlineappcomment where commentid in (%1)").arg(marks.join(QLatin1Char(','))));
    for (qint32 id : commentIds)
        query.addBindValue(id);
    return query.exec();
}

bool OfflineCommentDao::addOfflineComment(const OfflineComment &comment)
{
    StoreFrame frame(DbConnection::OfflineComment);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    // commentid is left out so the table assigns it; the values bind in the order of the column
    // list.
    query.prepare(QStringLiteral("insert into offlineappcomment(appuuid, userid, username, commentip, "
                                 "commentcontent, commentstatus, starcount, commenttime) "
                                 "values(?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(comment.appuuid);
    query.addBindValue(comment.userid);
    query.addBindValue(comment.username);
    query.addBindValue(comment.commentip);
    query.addBindValue(comment.commentcontent);
    query.addBindValue(comment.commentstatus);
    query.addBindValue(comment.starcount);
    query.addBindValue(comment.commenttime);
    return query.exec();
}

int OfflineCommentDao::count()
{
    StoreFrame frame(DbConnection::OfflineComment);
    if (!frame.isOpen())
        return 0;
    QSqlQuery query(frame.db());
    // Zero both for an empty queue and for a failed query.
    return query.exec(QStringLiteral("select count(*) from offlineappcomment")) && query.next()
        ? query.value(0).toInt() : 0;
}
