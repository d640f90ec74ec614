#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;

// Brings the catalogue data up to date once per start: asks the publishing
// server for the catalogue database archive and the image archive that
// follow the local catalogue version, saves each successful answer in the
// program directory and hands it to app_data_unpack.sh, which replaces the
// catalogue files only when the archive unpacks completely. An error reply,
// "fail", a truncated download or one over its size cap leaves the
// catalogue in use untouched.
//
// The archives fill the catalogue that pages are built from, so they are
// taken only when their origin is proven: with a catalogue keyring
// configured, only with a detached signature ("<archive URL>.sig") that
// gpgv verifies against that keyring; without one, only over https. A
// deployment with neither makes no request and keeps its catalogue.
class AppDataUpgrade : public QObject
{
    Q_OBJECT

public:
    static const int requestTimeoutMs = 30000;   // without a byte arriving
    static const int unpackTimeoutMs = 30000;
    static const qint64 catalogueArchiveCap = 64 * 1024 * 1024;
    static const qint64 imageArchiveCap = 128 * 1024 * 1024;
    static const qint64 signatureCap = 64 * 1024;

    // How archives from an origin are proven authentic.
    enum class Trust { Refused, Https, Signature };

    // dataServerUrl: the publishing server's origin (archives live below
    // "/db/" and "/backupImg/"); directory: where archives are saved and
    // unpacked, normally the program directory; keyring: the deployment's
    // catalogue keyring, empty for none.
    explicit AppDataUpgrade(QObject *parent = nullptr);
    AppDataUpgrade(const QString &dataServerUrl, const QString &directory, const QString &keyring = QString(),
                   QObject *parent = nullptr);

    // Reads the local catalogue version and requests both archives; no
    // request without a version, or when archives could not be proven.
    void startUpgrade();

    // A keyring asks for signatures whatever the scheme; without one only
    // https is taken.
    static Trust trustFor(const QUrl &origin, const QString &keyring);
    static QUrl signatureUrl(const QUrl &archiveUrl);

    QString localVersion() const;
    QUrl catalogueArchiveUrl() const;
    QUrl imageArchiveUrl() const;
    // Unpack runs started and not yet finished.
    int pendingUnpacks() const;

    // The version in the catalogue's table "version" (the last row wins);
    // empty when there is none or the database does not open.
    static QString readLocalVersion();
    // The body's text up to its first NUL byte is exactly "fail".
    static bool isNothingNewer(const QByteArray &body);

signals:
    // Declared for receivers; the catalogue is re-read by the pages anyway.
    void dataBaseUpgradeFinished();
    // One archive has been unpacked (or the unpack refused it).
    void unpackFinished(const QString &archiveName, bool replaced);
    // An archive's answer (with its signature, when one is needed) has
    // been dealt with; unpackStarted tells whether it went on to the unpack
    // script.
    void replyHandled(const QUrl &url, bool unpackStarted);
    // An archive was not taken because its origin is not proven (also once,
    // with an empty name, when no request is made at all for that reason).
    void archiveRefused(const QString &archiveName, const QString &reason);

private slots:
    void downLoadFileFinished(QNetworkReply *netReply);
    void appDataUnPackFinished();

private:
    enum class Part { Archive, Signature };

    bool originIsProven();
    void archiveArrived(QNetworkReply *netReply);
    void signatureArrived(QNetworkReply *netReply);
    void checkSignature(const QUrl &archiveUrl, const QString &archiveName, const QByteArray &archive,
                        const QByteArray &signature);
    void refuse(const QUrl &archiveUrl, const QString &archiveName, const QString &reason);
    bool takeArchive(const QString &archiveName, const QByteArray &body);
    static bool isSuccessful(QNetworkReply *netReply);
    QString targetArchiveName(const QUrl &url) const;
    bool saveArchive(const QString &archiveName, const QByteArray &body);
    void unpack(const QString &archiveName);
    void request(const QUrl &url, Part part, qint64 sizeCap);

    QNetworkAccessManager *m_manager;
    QString m_dataServerUrl;
    QString m_directory;
    QString m_keyring;
    Trust m_trust = Trust::Refused;
    // Archives that wait for their signature, by archive name.
    QHash<QString, QByteArray> m_awaitingSignature;
    QString m_dbArchiveName;
    QString m_imageArchiveName;
    QString m_localVersion;
    int m_pendingUnpacks = 0;
};
