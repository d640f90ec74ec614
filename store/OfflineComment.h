#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class QSqlQuery;

// One score or comment of the user waiting in offlineappcomment for upload.
struct OfflineComment
{
    qint32 commentid = -1;
    qint64 appuuid = -1;
    qint32 userid = -1;
    QString username;
    QString commentip;
    QString commentcontent;
    qint16 commentstatus = -1;
    qint16 starcount = -1;
    QString commenttime;

    // The stored star count is a double; the record keeps its whole part.
    static OfflineComment fromCommentRow(const QSqlQuery &query);
};

Q_DECLARE_METATYPE(OfflineComment)
