#include "net/AppDataUpgrade.h"

#include "app/DeploymentSettings.h"
#include "app/Globals.h"
#include "store/DbConnection.h"
#include "store/StoreFrame.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

namespace {
const QString kLastSegment = QStringLiteral("32");
}

AppDataUpgrade::AppDataUpgrade(QObject *parent)
    : AppDataUpgrade(DeploymentSettings::current().serverOrigin, dataDir(), parent)
{
    m_scriptDirectory = programDir();
}

AppDataUpgrade::AppDataUpgrade(const QString &dataServerUrl, const QString &directory, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_dataServerUrl(dataServerUrl)
    , m_directory(directory)
    , m_scriptDirectory(directory)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &AppDataUpgrade::downLoadFileFinished);
}

void AppDataUpgrade::startUpgrade()
{
    m_localVersion = readLocalVersion();
    if (m_localVersion.isEmpty())
        return;
    m_dbArchiveName = QStringLiteral("softcenterdbs.tar.gz");
    m_imageArchiveName = QStringLiteral("images.tar.gz");
    request(catalogueArchiveUrl());
    request(imageArchiveUrl());
}

QString AppDataUpgrade::localVersion() const
{
    return m_localVersion;
}

QUrl AppDataUpgrade::catalogueArchiveUrl() const
{
    return QUrl(QStringLiteral("%1/db/%2/%3").arg(m_dataServerUrl, m_localVersion, kLastSegment));
}

QUrl AppDataUpgrade::imageArchiveUrl() const
{
    return QUrl(QStringLiteral("%1/backupImg/%2/%3").arg(m_dataServerUrl, m_localVersion, kLastSegment));
}

int AppDataUpgrade::pendingUnpacks() const
{
    return m_pendingUnpacks;
}

QString AppDataUpgrade::readLocalVersion()
{
    QString version;
    StoreFrame frame(DbConnection::Catalogue);
    if (!frame.isOpen())
        return version;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from version")))
        return version;
    while (query.next())
        version = QString::number(query.value(0).toLongLong());
    return version;
}

bool AppDataUpgrade::isNothingNewer(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    return (nul < 0 ? body : body.left(nul)) == "fail";
}

void AppDataUpgrade::request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    m_manager->get(request);
}

void AppDataUpgrade::downLoadFileFinished(QNetworkReply *netReply)
{
    netReply->deleteLater();
    const bool started = takeArchive(netReply);
    emit replyHandled(netReply->url(), started);
}

bool AppDataUpgrade::takeArchive(QNetworkReply *netReply)
{
    const int httpStatus = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (netReply->error() != QNetworkReply::NoError || httpStatus != 200) {
        // An error page or a cut-off download must never reach the unpack.
        qDebug() << "catalogue archive not taken:" << netReply->url().toString() << netReply->errorString();
        return false;
    }
    const QByteArray body = netReply->readAll();
    if (isNothingNewer(body))
        return false;
    const QString archiveName = targetArchiveName(netReply->url());
    if (archiveName.isEmpty() || !saveArchive(archiveName, body))
        return false;
    unpack(archiveName);
    return true;
}

QString AppDataUpgrade::targetArchiveName(const QUrl &url) const
{
    const QString text = url.toString();
    if (text.contains(m_dataServerUrl + QStringLiteral("/db/")))
        return m_dbArchiveName;
    if (text.contains(m_dataServerUrl + QStringLiteral("/backupImg/")))
        return m_imageArchiveName;
    return QString();
}

bool AppDataUpgrade::saveArchive(const QString &archiveName, const QByteArray &body)
{
    // Written beside its final name and renamed over it: the file holds
    // exactly this archive, never the tail of a longer earlier one.
    QSaveFile file(m_directory + QLatin1Char('/') + archiveName);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        qDebug() << "catalogue archive not saved:" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

void AppDataUpgrade::unpack(const QString &archiveName)
{
    // Run without blocking the window; a script that overruns its time is
    // ended.
    auto *process = new QProcess(this);
    ++m_pendingUnpacks;
    connect(process, &QProcess::readyReadStandardOutput, this, &AppDataUpgrade::appDataUnPackFinished);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process, archiveName](int code, QProcess::ExitStatus status) {
                --m_pendingUnpacks;
                emit unpackFinished(archiveName, status == QProcess::NormalExit && code == 0);
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this, [this, process, archiveName](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        --m_pendingUnpacks;
        emit unpackFinished(archiveName, false);
        process->deleteLater();
    });
    QTimer::singleShot(unpackTimeoutMs, process, [process] { process->kill(); });
    process->start(QStringLiteral("/bin/sh"),
                   {m_scriptDirectory + QStringLiteral("/app_data_unpack.sh"), m_directory + QLatin1Char('/'), archiveName});
}

void AppDataUpgrade::appDataUnPackFinished()
{
}
