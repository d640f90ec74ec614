#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Uploads the offline comment queue to the publishing server, five at a
// time, one batch in flight at most. A batch is deleted from the queue only
// when the server confirms it ("succ" as the first member of its JSON
// reply), and then exactly the comments it carried.
class CommentUploader : public QObject
{
    Q_OBJECT

public:
    static const int requestTimeoutMs = 15000;
    // An answer is a short JSON object; anything longer is no answer.
    static const qint64 replyCap = 64 * 1024;

    // The manager carries the uploads (the window's caps its replies at
    // replyCap); its finished() signal is the owner's to connect (the owner
    // hands each reply to handleReply()).
    explicit CommentUploader(QNetworkAccessManager *manager, QObject *parent = nullptr);

    // Sends the next batch unless the program is offline, the queue is
    // empty or a batch is still in flight. True when a request went out.
    bool sendNextBatch();
    // Handles an upload reply (not deleting it). True when it confirmed the
    // batch in flight and more comments wait, so the next batch is due.
    bool handleReply(QNetworkReply *reply);
    bool isBatchInFlight() const;

    // base + "/syncCommentInfo.action?info=" + {"comments":batch}, the info
    // value fully percent-encoded, so a '&', '#' or '+' in a comment stays
    // part of it.
    static QUrl uploadUrl(const QString &baseUrl, const QString &batchJson);
    static bool isConfirmation(const QByteArray &body);

private:
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_inFlight;
    QList<qint32> m_sentIds;
};
