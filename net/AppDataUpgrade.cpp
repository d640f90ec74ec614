/*
 * Fetches the two catalogue archives for the local version and decides for each whether to unpack
 * it. startUpgrade reads the version and fixes m_trust once. Every reply then reaches
 * downLoadFileFinished, which tells archive from signature by a request attribute. Under Https
 * trust an archive is taken at once; under Signature trust its body waits in m_awaitingSignature,
 * keyed by archive name, until its ".sig" reply arrives and ArchiveVerifier gives a verdict. A
 * taken archive is saved with QSaveFile and handed to the unpack script, whose end is reported
 * through unpackFinished and counted in m_pendingUnpacks.
 */
#include "net/AppDataUpgrade.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "net/ArchiveVerifier.h"
#include "net/CappedNetworkAccessManager.h"
#include "net/NetLog.h"
#include "store/DbConnection.h"
#include "store/SearchIndex.h"
#include "store/StoreFrame.h"

#include <QDebug>
#include <QFileInfo>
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
// Which part of an archive a request fetches (AppDataUpgrade::Part).
const QNetworkRequest::Attribute kPartAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 42);
}

// Unlike the other constructor, which runs the unpack script from the data directory, this one
// runs it from the program directory.
AppDataUpgrade::AppDataUpgrade(QObject *parent)
    : AppDataUpgrade(DeploymentSettings::current().serverOrigin, dataDir(),
                     DeploymentSettings::current().catalogueKeyring, parent)
{
    m_scriptDirectory = programDir();
}

AppDataUpgrade::AppDataUpgrade(const QString &dataServerUrl, const QString &directory, const QString &keyring,
                               QObject *parent)
    : QObject(parent)
    , m_manager(new CappedNetworkAccessManager(signatureCap, this))
    , m_dataServerUrl(dataServerUrl)
    , m_directory(directory)
    , m_scriptDirectory(directory)
    , m_keyring(keyring)
{
    // Archive and signature replies all arrive at this one slot.
    connect(m_manager, &QNetworkAccessManager::finished, this, &AppDataUpgrade::downLoadFileFinished);
}

void AppDataUpgrade::startUpgrade()
{
    m_localVersion = readLocalVersion();
    // No version means no request and no signal.
    if (m_localVersion.isEmpty())
        return;
    if (!originIsProven())
        return;
    // targetArchiveName maps replies to these names; before this point both are empty, so no reply
    // could be matched.
    m_dbArchiveName = QStringLiteral("softcenterdbs.tar.gz");
    m_imageArchiveName = QStringLiteral("images.tar.gz");
    request(catalogueArchiveUrl(), Part::Archive, catalogueArchiveCap);
    request(imageArchiveUrl(), Part::Archive, imageArchiveCap);
}

bool AppDataUpgrade::originIsProven()
{
    // The trust chosen here holds for every reply of this run.
    m_trust = trustFor(QUrl(m_dataServerUrl), m_keyring);
    QString reason;
    if (m_trust == Trust::Refused)
        reason = QStringLiteral("catalogue upgrade skipped: %1 is plain http and no catalogue keyring is "
                                "configured (catalogueKeyring in data/config.xml or SWC_CATALOGUE_KEYRING); "
                                "the current catalogue stays")
                     .arg(m_dataServerUrl);
    else if (m_trust == Trust::Signature && !QFileInfo(m_keyring).isReadable())
        reason = QStringLiteral("catalogue upgrade skipped: the catalogue keyring %1 cannot be read; "
                                "the current catalogue stays")
                     .arg(m_keyring);
    // Only the keyring file's readability is checked here; its contents are judged later by
    // ArchiveVerifier.
    if (reason.isEmpty())
        return true;
    qCDebug(netLog).noquote() << reason;
    emit archiveRefused(QString(), reason);
    return false;
}

AppDataUpgrade::Trust AppDataUpgrade::trustFor(const QUrl &origin, const QString &keyring)
{
    if (!keyring.isEmpty())
        return Trust::Signature;
    if (origin.scheme() == QLatin1String("https") && !origin.host().isEmpty())
        return Trust::Https;
    return Trust::Refused;
}

QUrl AppDataUpgrade::signatureUrl(const QUrl &archiveUrl)
{
    QUrl url = archiveUrl;
    // Only the path changes, so host and query stay: ".../db/7/32" becomes ".../db/7/32.sig".
    url.setPath(archiveUrl.path() + QStringLiteral(".sig"));
    return url;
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
    // "fail" and "fail" followed by a NUL and anything count as nothing newer; "fail\n" or "FAIL"
    // do not.
    return (nul < 0 ? body : body.left(nul)) == "fail";
}

void AppDataUpgrade::request(const QUrl &url, Part part, qint64 sizeCap)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setAttribute(kPartAttribute, int(part));
    // The cap travels with the request, and wasOverCap later tells from the reply whether it was
    // exceeded.
    request.setAttribute(CappedNetworkAccessManager::sizeCapAttribute, sizeCap);
    // Never followed to another place: an https origin must not hand the
    // archive over to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // With manual redirects, a 3xx answer arrives as the reply itself and fails the status 200
    // check.
    m_manager->get(request);
}

void AppDataUpgrade::downLoadFileFinished(QNetworkReply *netReply)
{
    // deleteLater rather than delete, because the reply is still read further down, within this
    // same call.
    netReply->deleteLater();
    if (netReply->request().attribute(kPartAttribute).toInt() == int(Part::Signature))
        signatureArrived(netReply);
    else
        archiveArrived(netReply);
}

bool AppDataUpgrade::isSuccessful(QNetworkReply *netReply)
{
    const int httpStatus = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only exactly 200 counts, so a 204 or a 206 is refused too.
    if (netReply->error() == QNetworkReply::NoError && httpStatus == 200
        && !CappedNetworkAccessManager::wasOverCap(netReply))
        return true;
    // An error page, a cut-off download or one over its cap must never
    // reach the unpack.
    qCDebug(netLog) << "catalogue download not taken:" << netReply->url().toString() << netReply->errorString();
    return false;
}

void AppDataUpgrade::archiveArrived(QNetworkReply *netReply)
{
    const QUrl url = netReply->url();
    const QString archiveName = targetArchiveName(url);
    // A reply whose URL names neither archive path is answered with false, and nothing is kept.
    if (!isSuccessful(netReply) || archiveName.isEmpty()) {
        emit replyHandled(url, false);
        return;
    }
    const QByteArray body = netReply->readAll();
    if (isNothingNewer(body)) {
        emit replyHandled(url, false);
        return;
    }
    // Https trust: the archive is taken as soon as it arrives, without a signature.
    if (m_trust == Trust::Https) {
        if (url.scheme() != QLatin1String("https")) {
            refuse(url, archiveName, QStringLiteral("it did not come over https"));
            return;
        }
        emit replyHandled(url, takeArchive(archiveName, body));
        return;
    }
    // The body stays in memory, keyed by name, until its signature reply comes; a second body for
    // the same name would replace the first.
    m_awaitingSignature.insert(archiveName, body);
    request(signatureUrl(url), Part::Signature, signatureCap);
}

void AppDataUpgrade::signatureArrived(QNetworkReply *netReply)
{
    const QUrl sigUrl = netReply->url();
    QUrl archiveUrl = sigUrl;
    // Removing the four characters of ".sig" rebuilds the archive URL, so the name lookup matches
    // the one used when the body was stored.
    archiveUrl.setPath(sigUrl.path().chopped(4)); // without ".sig"
    const QString archiveName = targetArchiveName(archiveUrl);
    // take removes the body whatever happens next, so a refused signature leaves nothing waiting.
    const QByteArray archive = m_awaitingSignature.take(archiveName);
    if (archiveName.isEmpty() || archive.isNull())
        return;
    // Tested before isSuccessful, which would refuse this reply as well, so that the reason names
    // the cap.
    if (CappedNetworkAccessManager::wasOverCap(netReply)) {
        refuse(archiveUrl, archiveName, QStringLiteral("its signature %1 is longer than %2 bytes; the fetch was cut")
                                            .arg(sigUrl.toString())
                                            .arg(signatureCap));
        return;
    }
    if (!isSuccessful(netReply)) {
        refuse(archiveUrl, archiveName, QStringLiteral("its signature %1 could not be fetched (%2)")
                                            .arg(sigUrl.toString(), netReply->errorString()));
        return;
    }
    checkSignature(archiveUrl, archiveName, archive, netReply->readAll());
}

void AppDataUpgrade::checkSignature(const QUrl &archiveUrl, const QString &archiveName, const QByteArray &archive,
                                    const QByteArray &signature)
{
    // One verifier per archive, parented to this object and deleted once it reports.
    auto *verifier = new ArchiveVerifier(m_keyring, m_directory, this);
    connect(verifier, &ArchiveVerifier::finished, this,
            [this, verifier, archiveUrl, archiveName, archive](bool verified, const QString &reason) {
                verifier->deleteLater();
                if (!verified) {
                    refuse(archiveUrl, archiveName, reason);
                    return;
                }
                emit replyHandled(archiveUrl, takeArchive(archiveName, archive));
            });
    verifier->verify(archive, signature);
}

// Every refusal also answers replyHandled with false, after archiveRefused.
void AppDataUpgrade::refuse(const QUrl &archiveUrl, const QString &archiveName, const QString &reason)
{
    qCDebug(netLog).noquote() << "catalogue archive" << archiveUrl.toString() << "refused:" << reason
                              << "- the current catalogue stays";
    emit archiveRefused(archiveName, reason);
    emit replyHandled(archiveUrl, false);
}

bool AppDataUpgrade::takeArchive(const QString &archiveName, const QByteArray &body)
{
    if (!saveArchive(archiveName, body))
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
    // Without a successful commit, QSaveFile discards its temporary file, so a short write leaves
    // the previous archive in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        qCDebug(netLog) << "catalogue archive not saved:" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

void AppDataUpgrade::unpack(const QString &archiveName)
{
    // Run without blocking the window; a script that overruns its time is
    // ended.
    auto *process = new QProcess(this);
    // Counted before start; the finished handler gives it back, or the error handler does when the
    // process never starts.
    ++m_pendingUnpacks;
    connect(process, &QProcess::readyReadStandardOutput, this, &AppDataUpgrade::appDataUnPackFinished);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process, archiveName](int code, QProcess::ExitStatus status) {
                --m_pendingUnpacks;
                // A crash, or a kill by the timer, counts as not replaced.
                const bool replaced = status == QProcess::NormalExit && code == 0;
                if (replaced && archiveName == m_dbArchiveName)
                    SearchIndex::refreshInBackground(m_directory + QStringLiteral("/softwarecenter2.db"));
                emit unpackFinished(archiveName, replaced);
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this, [this, process, archiveName](QProcess::ProcessError error) {
        // Other errors, such as a crash, still end in finished, which does the bookkeeping there.
        if (error != QProcess::FailedToStart)
            return;
        --m_pendingUnpacks;
        emit unpackFinished(archiveName, false);
        process->deleteLater();
    });
    // The timer's context is the process, so it goes away with it; a kill ends in finished with a
    // crash exit.
    QTimer::singleShot(unpackTimeoutMs, process, [process] { process->kill(); });
    // The script gets the archive folder with a trailing slash, then the archive name.
    process->start(QStringLiteral("/bin/sh"),
                   {m_scriptDirectory + QStringLiteral("/app_data_unpack.sh"), m_directory + QLatin1Char('/'), archiveName});
}

// Output is not read here; the outcome comes only from the exit seen in unpack.
void AppDataUpgrade::appDataUnPackFinished()
{
}
