#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;

// Brings the catalogue data up to date once per start: asks the publishing
// server for the catalogue database archive and the image archive that
// follow the local catalogue version, saves each successful answer in the
// data folder and hands it to app_data_unpack.sh, which replaces the
// catalogue files only when the archive unpacks completely. An error reply,
// "fail" or a truncated download leaves the catalogue in use untouched.
class AppDataUpgrade : public QObject
{
    Q_OBJECT

public:
    static const int requestTimeoutMs = 30000;   // without a byte arriving
    static const int unpackTimeoutMs = 30000;

    // dataServerUrl: the publishing server's origin (archives live below
    // "/db/" and "/backupImg/"); directory: where archives are saved and
    // unpacked, and where app_data_unpack.sh is found. The first form uses
    // the data folder and the program directory's script.
    explicit AppDataUpgrade(QObject *parent = nullptr);
    AppDataUpgrade(const QString &dataServerUrl, const QString &directory, QObject *parent = nullptr);

    // Reads the local catalogue version and requests both archives; no
    // request without a version.
    void startUpgrade();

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
    // An answer has been dealt with; unpackStarted tells whether it went on
    // to the unpack script.
    void replyHandled(const QUrl &url, bool unpackStarted);

private slots:
    void downLoadFileFinished(QNetworkReply *netReply);
    void appDataUnPackFinished();

private:
    bool takeArchive(QNetworkReply *netReply);
    QString targetArchiveName(const QUrl &url) const;
    bool saveArchive(const QString &archiveName, const QByteArray &body);
    void unpack(const QString &archiveName);
    void request(const QUrl &url);

    QNetworkAccessManager *m_manager;
    QString m_dataServerUrl;
    QString m_directory;
    QString m_scriptDirectory;
    QString m_dbArchiveName;
    QString m_imageArchiveName;
    QString m_localVersion;
    int m_pendingUnpacks = 0;
};
