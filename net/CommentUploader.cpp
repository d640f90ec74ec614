/*
 * Sends queued offline comments as one GET request per batch and removes them only on
 * confirmation. sendNextBatch() records the ids it sent and keeps the reply in a QPointer.
 * handleReply() accepts only that reply, clears the in-flight state, and deletes exactly the
 * recorded ids when the body's first member reads "succ".
 */
#include "net/CommentUploader.h"

#include "base/Globals.h"
#include "net/CappedNetworkAccessManager.h"
#include "net/JsonReply.h"
#include "net/NetLog.h"
#include "store/JsonForms.h"
#include "store/OfflineCommentDao.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

CommentUploader::CommentUploader(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
{
}

bool CommentUploader::sendNextBatch()
{
    if (offlineState == -1 || isBatchInFlight() || !m_manager)
        return false;
    OfflineCommentDao queue;
    if (!queue.hasOfflineComments())
        return false;
    const QList<OfflineComment> batch = queue.firstOfflineComments();
    if (batch.isEmpty())
        return false;
    // The ids are kept so that comments queued after sending are never deleted by this batch's
    // confirmation.
    m_sentIds.clear();
    for (const OfflineComment &comment : batch)
        m_sentIds.append(comment.commentid);
    QNetworkRequest request(uploadUrl(serverBaseUrl, JsonForms::offlineCommentList(batch)));
    request.setTransferTimeout(requestTimeoutMs);
    m_inFlight = m_manager->get(request);
    return true;
}

bool CommentUploader::handleReply(QNetworkReply *reply)
{
    if (!reply || reply != m_inFlight)
        return false; // not the batch in flight (a late reply of an abandoned one)
    // Cleared before any check, so a refused reply still frees the slot for the next
    // sendNextBatch().
    m_inFlight.clear();
    const QList<qint32> sent = m_sentIds;
    m_sentIds.clear();
    // All four conditions must hold; the replyCap test keeps an oversized body from ever being
    // parsed.
    const bool ok = reply->error() == QNetworkReply::NoError && !CappedNetworkAccessManager::wasOverCap(reply)
        && reply->bytesAvailable() <= replyCap && isConfirmation(reply->readAll());
    if (!ok) {
        qCDebug(netLog) << "comment upload not confirmed:" << reply->errorString();
        return false;
    }
    OfflineCommentDao queue;
    if (!queue.deleteOfflineComments(sent))
        return false; // the next connection report tries again
    // True only if comments remain after the deletion, which tells the owner to send again.
    return queue.hasOfflineComments();
}

bool CommentUploader::isBatchInFlight() const
{
    return !m_inFlight.isNull();
}

QUrl CommentUploader::uploadUrl(const QString &baseUrl, const QString &batchJson)
{
    const QString info = QStringLiteral("{\"comments\":%1}").arg(batchJson);
    // Everything but unreserved characters is encoded, so a '&' in a comment becomes %26 and
    // cannot split the query.
    const QByteArray encoded = QUrl::toPercentEncoding(info);
    return QUrl(baseUrl + QStringLiteral("/syncCommentInfo.action?info=") + QString::fromLatin1(encoded),
                QUrl::StrictMode);
}

bool CommentUploader::isConfirmation(const QByteArray &body)
{
    QString first;
    // The first member must be exactly succ: {"status":"succ"} and ["succ"] confirm,
    // {"status":"fail"} does not.
    return JsonReply::firstMemberText(body, &first) && first == QLatin1String("succ");
}
