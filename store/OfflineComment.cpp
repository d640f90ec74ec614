/*
 * Builds one queued comment from a row of offlineappcomment, read by column position, so the
 * select must return the columns in the order they are assigned here.
 */
#include "store/OfflineComment.h"

#include <QSqlQuery>
#include <QVariant>

OfflineComment OfflineComment::fromCommentRow(const QSqlQuery &query)
{
    OfflineComment comment;
    comment.commentid = query.value(0).toInt();
    comment.appuuid = query.value(1).toLongLong();
    comment.userid = query.value(2).toInt();
    comment.username = query.value(3).toString();
    comment.commentip = query.value(4).toString();
    comment.commentcontent = query.value(5).toString();
    comment.commentstatus = static_cast<qint16>(query.value(6).toInt());
    // For example, 4.9 stars give 4.
    comment.starcount = static_cast<qint16>(query.value(7).toDouble());
    comment.commenttime = query.value(8).toString();
    return comment;
}
