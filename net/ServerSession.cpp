/*
 * Builds install and upgrade report requests and routes each finished reply to its handler. The
 * constructor gives reports and comment uploads separate capped access managers. It connects each
 * manager's finished signal to its own answer slot, so callers never wire replies themselves. The
 * uploader is handed the comment manager and sends batches through it; this class only forwards
 * its verdict as commentBatchAccepted.
 */
#include "net/ServerSession.h"

#include "base/Globals.h"
#include "net/CappedNetworkAccessManager.h"
#include "net/CommentUploader.h"
#include "net/SoftwareReportHandler.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

ServerSession::ServerSession(QObject *parent)
    : QObject(parent)
    , m_reportManager(new CappedNetworkAccessManager(SoftwareReportHandler::replyCap, this))
    , m_commentManager(new CappedNetworkAccessManager(CommentUploader::replyCap, this))
    , m_reportHandler(new SoftwareReportHandler(this))
    , m_commentUploader(new CommentUploader(m_commentManager, this))
{
    connect(m_reportManager, &QNetworkAccessManager::finished, this, &ServerSession::reportAnswered);
    connect(m_commentManager, &QNetworkAccessManager::finished, this, &ServerSession::commentsAnswered);
}

QUrl ServerSession::reportUrl(const QString &baseUrl, const QString &softwareId, const QString &type)
{
    QUrl url(baseUrl + QStringLiteral("/fetchsoftware.action"));
    // QUrlQuery encodes the values, so an odd id or type cannot add parameters.
    QUrlQuery query;
    // Each value is percent-encoded before it is added. For example, an id "a&b" goes out as
    // "a%26b" and cannot start a second parameter.
    query.addQueryItem(QStringLiteral("swid"), QString::fromLatin1(QUrl::toPercentEncoding(softwareId)));
    query.addQueryItem(QStringLiteral("type"), QString::fromLatin1(QUrl::toPercentEncoding(type)));
    url.setQuery(query);
    return url;
}

QNetworkReply *ServerSession::reportSoftwareAction(const QString &softwareId, const QString &type)
{
    return m_reportManager->get(QNetworkRequest(reportUrl(serverBaseUrl, softwareId, type)));
}

void ServerSession::uploadComments()
{
    m_commentUploader->sendNextBatch();
}

QNetworkAccessManager *ServerSession::reportManager() const
{
    return m_reportManager;
}

CommentUploader *ServerSession::commentUploader() const
{
    return m_commentUploader;
}

void ServerSession::reportAnswered(QNetworkReply *reply)
{
    if (!reply)
        return;
    m_reportHandler->handleReply(reply);
    // Uses deleteLater rather than delete because the reply is still in use by the finished signal
    // that invoked this slot.
    reply->deleteLater();
}

void ServerSession::commentsAnswered(QNetworkReply *reply)
{
    if (!reply)
        return;
    if (m_commentUploader->handleReply(reply))
        emit commentBatchAccepted();
    reply->deleteLater();
}
