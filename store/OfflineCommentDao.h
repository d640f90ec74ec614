#pragma once

#include "store/OfflineComment.h"

#include <QList>
#include <QObject>

// The queue of scores and comments waiting for upload (offlineappcomment on
// offline_comment_connection), oldest first by commentid.
class OfflineCommentDao : public QObject
{
public:
    static const int batchSize = 5;

    explicit OfflineCommentDao(QObject *parent = nullptr);

    bool hasOfflineComments();
    // Up to five queued comments, oldest first.
    QList<OfflineComment> firstOfflineComments();
    // Deletes exactly the comments with these ids: rows recorded after a
    // batch was read are never taken with it. True when the statement ran.
    bool deleteOfflineComments(const QList<qint32> &commentIds);
    // Appends one comment (its commentid is assigned by the table); true
    // when it was stored.
    bool addOfflineComment(const OfflineComment &comment);
    int count();
};
