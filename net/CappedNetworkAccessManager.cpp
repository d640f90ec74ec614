/*
 * Wraps every request the manager creates with a size watch. createRequest() picks the request's
 * own cap or else the manager's, and watch() checks the announced length and the running byte
 * count against it. refuse() marks the reply with a dynamic property and aborts it. wasOverCap()
 * reads that mark later, because a reply can finish before it is aborted.
 */
#include "net/CappedNetworkAccessManager.h"

#include "net/NetLog.h"

#include <QDebug>
#include <QNetworkReply>

namespace {
const char kOverCapProperty[] = "swcOverSizeCap";
}

CappedNetworkAccessManager::CappedNetworkAccessManager(qint64 sizeCap, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_sizeCap(sizeCap)
{
}

qint64 CappedNetworkAccessManager::sizeCap() const
{
    return m_sizeCap;
}

bool CappedNetworkAccessManager::wasOverCap(const QNetworkReply *reply)
{
    if (!reply)
        return false;
    if (reply->property(kOverCapProperty).toBool())
        return true;
    const QVariant cap = reply->request().attribute(sizeCapAttribute);
    // Without the mark, an unread body larger than the request's own cap still counts: a cap of
    // 100 with 150 bytes available gives true. The manager-wide cap is not consulted here.
    return cap.isValid() && reply->bytesAvailable() > cap.toLongLong();
}

QNetworkReply *CappedNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                         QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    const QVariant requested = request.attribute(sizeCapAttribute);
    // A sizeCapAttribute of 1000 on the request overrides a manager cap of 1 MB for that reply
    // only.
    watch(reply, requested.isValid() ? requested.toLongLong() : m_sizeCap);
    return reply;
}

void CappedNetworkAccessManager::watch(QNetworkReply *reply, qint64 cap)
{
    // The announced length ends a reply before its body comes; the running
    // count ends one that announces nothing (or lies).
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            refuse(reply, cap, length.toLongLong());
    });
    // received is cumulative, so the check trips on the first progress report that passes the cap.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64) {
        if (received > cap)
            refuse(reply, cap, received);
    });
}

void CappedNetworkAccessManager::refuse(QNetworkReply *reply, qint64 cap, qint64 size)
{
    // downloadProgress keeps firing, so the mark limits the log line and the abort to the first
    // crossing.
    if (reply->property(kOverCapProperty).toBool())
        return;
    qCDebug(netLog).noquote() << QStringLiteral("reply refused: %1 bytes or more, over its size cap of %2 bytes: %3")
                              .arg(size)
                              .arg(cap)
                              .arg(reply->url().toString());
    // Set before abort(), so a handler reached through the abort's finished() already sees it.
    reply->setProperty(kOverCapProperty, true);
    // The last bytes may come with the end of the reply: then it has
    // finished already and only the mark tells its handler.
    if (!reply->isFinished())
        reply->abort();
}
