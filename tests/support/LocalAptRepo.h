#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A flat APT repository of dummy packages in a temporary folder, with an
// APT configuration of its own (APT_CONFIG) that points apt-get only at
// it: its own source list, source parts folder, package lists and archive
// cache. The machine's sources, lists and caches are neither used nor
// changed; the only real state touched is the dpkg database when a test
// installs a package, and the destructor purges every package it built. The
// constructor purges test packages an interrupted earlier run left behind
// (only packages with the test maintainer are ever purged).
//
//   LocalAptRepo repo;
//   repo.addPackage({"swctest-app", "1.0"});
//   repo.publish(LocalAptRepo::Transport::SlowHttp, 256 * 1024);
//   repo.update();
//   QProcess p; p.setProcessEnvironment(repo.environment()); ...
class LocalAptRepo final
{
public:
    struct Package
    {
        QString name;
        QString version = QStringLiteral("1.0");
        bool withDesktopEntry = false;   // /usr/share/applications/<name>.desktop
        QString desktopExec;             // its Exec value (default /bin/true)
        QString programScript;           // shell body of /usr/lib/<name>/run, may be empty
        qint64 payloadBytes = 0;         // size of an extra file, for slow downloads
        QString depends;                 // Depends: field, may be empty
        QString postinstScript;          // shell body of a postinst, may be empty
        QString preinstScript;           // shell body of a preinst, may be empty
        QString extraControl;            // more control lines, e.g. "Protected: yes"
        QString priority = QStringLiteral("optional");   // Priority: field, e.g. "required"
        // Published in a second suite of the repository ("security/") whose
        // Release says "Debian-Security" as its origin and label, as the
        // security archive's does.
        bool security = false;
    };

    enum class Transport { File, SlowHttp };

    LocalAptRepo();
    ~LocalAptRepo();

    LocalAptRepo(const LocalAptRepo &) = delete;
    LocalAptRepo &operator=(const LocalAptRepo &) = delete;

    // Builds the .deb into the repository; call writeIndex() (or publish())
    // afterwards to make it visible.
    bool addPackage(const Package &package);

    // Writes the index, the APT configuration and the source line; with
    // SlowHttp starts the throttled server first.
    bool publish(Transport transport, qint64 bytesPerSecond = 256 * 1024);
    bool writeIndex();

    // apt-get update with the repository's configuration only.
    bool update();
    // apt-get with the repository's configuration; output is stdout+stderr.
    bool runAptGet(const QStringList &args, QString *output = nullptr) const;

    // Ends the HTTP server, so later downloads fail.
    void stopHttpServer();
    // The HTTP server closes the connection after this many bytes of every
    // package file it sends (as a network that is lost mid-download); 0:
    // whole files again.
    bool cutDownloadsAfter(qint64 bytes);
    // The HTTP server answers every request "404 <reason>" (the reason
    // phrase is the server's own text, which apt prints); empty: files
    // again. Such requests are logged as "404 <path>".
    bool answerNotFoundWith(const QByteArray &reason);

    QString errorString() const;
    QString rootPath() const;
    QString aptConfigPath() const;
    QString sourcePartsDir() const;
    QString archivesDir() const;
    QString partialDir() const;
    QString debPath(const QString &name, const QString &version) const;
    // The system environment plus APT_CONFIG (for apt-get and the worker).
    QProcessEnvironment environment() const;
    // One "GET <path> <first byte>" line per HTTP download request, and
    // "404 <path>" while answerNotFoundWith() holds.
    QStringList httpRequests() const;

    static bool isInstalled(const QString &name);
    // Installed (or half-installed) packages built by this class.
    static QStringList installedTestPackages();
    static QString installedVersion(const QString &name);

private:
    bool buildPackageTree(const Package &package, const QString &tree);
    bool startHttpServer(qint64 bytesPerSecond);
    bool writeAptConfig(const QString &sourceLine);
    bool run(const QString &program, const QStringList &args, const QString &workDir,
             QString *output = nullptr);
    bool fail(const QString &message);
    bool writeSuiteIndex(const QString &suite);
    bool writeSecurityRelease();
    void purgePackages();
    void purgeLeftovers();

    QTemporaryDir m_dir;
    QProcess m_httpServer;
    QStringList m_packageNames;
    bool m_hasSecurity = false;
    QString m_baseUrl;
    QString m_error;
};
