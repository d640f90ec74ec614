/*
 * Builds a throwaway APT repository in a QTemporaryDir and points apt-get at it through a private
 * configuration file. The usual order starts with addPackage for each package: dpkg-deb builds an
 * uncompressed .deb and its name is remembered for purging. Then publish runs writeIndex
 * (dpkg-scanpackages per suite, plus an apt-ftparchive Release for the security suite), optionally
 * starts the throttled Python HTTP server, and writes apt.conf and sources.list; update and
 * runAptGet come after. Failing helpers store a message through fail, which errorString returns.
 * Test packages are recognised by kMaintainer and purged at construction and in the destructor.
 */
#include "LocalAptRepo.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char kSuite[] = "softcenter";
const char kSecuritySuite[] = "security";
const char kSecurityArchive[] = "Debian-Security";
// Every package built here carries this maintainer; only such packages are
// ever purged, so a test package named like a real one never costs the
// machine the real one.
const char kMaintainer[] = "swcenter tests <tests@localhost>";

// Creates missing parent folders, truncates any existing file and writes content. Permissions,
// when given, are set after closing; whether setting them succeeds does not change the result,
// which reflects only the write.
bool writeText(const QString &path, const QByteArray &content,
               QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(content) == content.size();
    file.close();
    if (permissions)
        file.setPermissions(permissions);
    return written;
}

// Writes the given number of zero bytes in 64 KiB blocks, with the last block shortened: for
// 150000 bytes, blocks of 65536, 65536 and 18928. Zero or negative sizes leave an empty file.
bool writeZeros(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray block(64 * 1024, '\0');
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

// Asks dpkg-query for one package's fields in the given format. A time-out of 30 seconds or a
// nonzero exit gives an empty string.
QString dpkgQuery(const QString &name, const QString &format)
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f"), format, name});
    if (!query.waitForFinished(30000) || query.exitCode() != 0)
        return QString();
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

} // namespace

// QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder when m_dir is
// destroyed.
LocalAptRepo::LocalAptRepo()
    : m_dir(QDir::tempPath() + QStringLiteral("/swcenter-apt-XXXXXX"))
{
    // apt fetches as the unprivileged "_apt" user, which must reach the cache.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Creates the two suite folders, the package build area, and the source, list and archive
    // cache folders that writeAptConfig later points apt at.
    for (const char *sub : {"repo/softcenter", "repo/security", "build", "etc/sources.list.d", "lists/partial",
                            "cache/archives/partial"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    // Runs after the folders exist, because the purge uses m_dir as its working folder.
    purgeLeftovers();
}

// Lists every package dpkg knows, with status abbreviation, maintainer and name separated by tabs.
// It keeps those whose maintainer is exactly kMaintainer and whose status does not start with
// "un", so half-installed ones count too. A time-out gives an empty list, which callers read as
// nothing to purge.
QStringList LocalAptRepo::installedTestPackages()
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f"),
                 QStringLiteral("${db:Status-Abbrev}\t${Maintainer}\t${Package}\n")});
    if (!query.waitForFinished(60000))
        return {};
    QStringList names;
    for (const QByteArray &line : query.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // "un" is a name dpkg knows but nothing of it is on the machine.
        if (fields.size() == 3 && !fields.at(0).startsWith("un") && fields.at(1) == kMaintainer)
            names << QString::fromUtf8(fields.at(2));
    }
    return names;
}

void LocalAptRepo::purgeLeftovers()
{
    // A test killed before its destructor leaves its packages installed,
    // and they would change what the next run sees.
    const QStringList leftovers = installedTestPackages();
    if (leftovers.isEmpty())
        return;
    // All leftovers go to one dpkg call. The force options let it remove packages marked Protected
    // or ones that need reinstallation, both of which tests can build.
    if (!run(QStringLiteral("dpkg"), QStringList{QStringLiteral("--force-remove-protected"),
                                                   QStringLiteral("--force-remove-reinstreq"), QStringLiteral("--purge")}
                                           + leftovers, m_dir.path()))
        qWarning("LocalAptRepo: cannot purge packages left by an earlier run: %s", qPrintable(m_error));
}

// Purges only the packages this object added; packages from earlier runs are handled by the
// constructor.
LocalAptRepo::~LocalAptRepo()
{
    stopHttpServer();
    purgePackages();
}

void LocalAptRepo::purgePackages()
{
    const QStringList installed = installedTestPackages();
    // Each package is purged on its own and only while still installed, so one failing purge does
    // not stop the others; failures only set m_error.
    for (const QString &name : qAsConst(m_packageNames)) {
        if (installed.contains(name))
            run(QStringLiteral("dpkg"), {QStringLiteral("--force-remove-protected"),
                                         QStringLiteral("--force-remove-reinstreq"), QStringLiteral("--purge"), name},
                m_dir.path());
    }
}

bool LocalAptRepo::addPackage(const Package &package)
{
    // Each name and version pair gets its own build folder, e.g. build/swctest-app_1.0. A security
    // package is written to repo/security/<name>_<version>_all.deb, and any other package goes to
    // debPath.
    const QString tree = m_dir.filePath(QStringLiteral("build/%1_%2").arg(package.name, package.version));
    if (!buildPackageTree(package, tree))
        return fail(QStringLiteral("cannot write the package tree of ") + package.name);
    // Uncompressed, so the payload size is the download size.
    if (!run(QStringLiteral("dpkg-deb"), {QStringLiteral("-Znone"), QStringLiteral("--root-owner-group"),
                                          QStringLiteral("--build"), tree,
                                          package.security
                                              ? rootPath() + QStringLiteral("/%1/%2_%3_all.deb")
                                                    .arg(QLatin1String(kSecuritySuite), package.name, package.version)
                                              : debPath(package.name, package.version)},
             m_dir.path()))
        return false;
    // Each name is kept once, in order of first addition, so two versions of one package are
    // purged once. m_hasSecurity stays true once any security package is added, which makes
    // writeIndex and publish include the second suite.
    if (!m_packageNames.contains(package.name))
        m_packageNames.append(package.name);
    m_hasSecurity = m_hasSecurity || package.security;
    return true;
}

bool LocalAptRepo::buildPackageTree(const Package &package, const QString &tree)
{
    // extraControl is trimmed so its own trailing newline does not leave an empty line, which
    // would end the control paragraph; Description always comes last.
    QByteArray control = "Package: " + package.name.toUtf8() + "\nVersion: " + package.version.toUtf8()
        + "\nArchitecture: all\nMaintainer: " + QByteArray(kMaintainer) + "\n"
          "Section: utils\nPriority: " + package.priority.toUtf8() + "\n";
    if (!package.depends.isEmpty())
        control += "Depends: " + package.depends.toUtf8() + "\n";
    if (!package.extraControl.isEmpty())
        control += package.extraControl.toUtf8().trimmed() + "\n";
    control += "Description: dummy package of the swcenter tests\n";
    if (!writeText(tree + QStringLiteral("/DEBIAN/control"), control))
        return false;
    // The README gives every package at least one file, and a requested payload goes beside it.
    const QString docs = tree + QStringLiteral("/usr/share/doc/") + package.name;
    if (!writeText(docs + QStringLiteral("/README"), "dummy\n"))
        return false;
    if (package.withDesktopEntry) {
        const QString exec = package.desktopExec.isEmpty() ? QStringLiteral("/bin/true") : package.desktopExec;
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + package.name.toUtf8()
            + "\nExec=" + exec.toUtf8() + "\nIcon=utilities-terminal\nCategories=Utility;\n";
        if (!writeText(tree + QStringLiteral("/usr/share/applications/%1.desktop").arg(package.name), entry))
            return false;
    }
    if (!package.programScript.isEmpty()) {
        const QByteArray script = "#!/bin/sh\n" + package.programScript.toUtf8() + "\n";
        if (!writeText(tree + QStringLiteral("/usr/lib/%1/run").arg(package.name), script,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                           | QFileDevice::ExeOther))
            return false;
    }
    // A payloadBytes of zero or less adds no file.
    if (package.payloadBytes > 0 && !writeZeros(docs + QStringLiteral("/payload"), package.payloadBytes))
        return false;
    // Each maintainer script gets a shebang and set -e, so any failing command in the test's body
    // makes the script fail. An empty body writes no script.
    const QList<QPair<QString, QString>> scripts{{QStringLiteral("postinst"), package.postinstScript},
                                                 {QStringLiteral("preinst"), package.preinstScript}};
    for (const auto &script : scripts) {
        if (script.second.isEmpty())
            continue;
        const QByteArray body = "#!/bin/sh\nset -e\n" + script.second.toUtf8() + "\n";
        if (!writeText(tree + QStringLiteral("/DEBIAN/") + script.first, body,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                           | QFileDevice::ExeOther))
            return false;
    }
    return true;
}

bool LocalAptRepo::writeIndex()
{
    if (!writeSuiteIndex(QLatin1String(kSuite)))
        return false;
    // Without a security package, no security index or Release is written and publish adds no
    // source line for that suite.
    return !m_hasSecurity || (writeSuiteIndex(QLatin1String(kSecuritySuite)) && writeSecurityRelease());
}

bool LocalAptRepo::writeSuiteIndex(const QString &suite)
{
    QString index;
    // Runs from rootPath with the suite as the scanned folder, so Filename fields come out
    // relative to the root (e.g. softcenter/swctest-app_1.0_all.deb) and match the base URL of the
    // source line. The -m option lists every version, not only the newest.
    if (!run(QStringLiteral("dpkg-scanpackages"), {QStringLiteral("-m"), suite, QStringLiteral("/dev/null")},
             rootPath(), &index))
        return false;
    return writeText(rootPath() + QLatin1Char('/') + suite + QStringLiteral("/Packages"), index.toUtf8())
        || fail(QStringLiteral("cannot write the Packages index"));
}

bool LocalAptRepo::writeSecurityRelease()
{
    // With its checksums, so that APT takes the index the Release names.
    const QString folder = rootPath() + QLatin1Char('/') + QLatin1String(kSecuritySuite);
    QFile::remove(folder + QStringLiteral("/Release"));
    QString release;
    // Origin and Label are set through -o options. "release ." prints the Release text on standard
    // output; that text is captured into release and written afterwards.
    if (!run(QStringLiteral("apt-ftparchive"),
             {QStringLiteral("-o"), QStringLiteral("APT::FTPArchive::Release::Origin=") + QLatin1String(kSecurityArchive),
              QStringLiteral("-o"), QStringLiteral("APT::FTPArchive::Release::Label=") + QLatin1String(kSecurityArchive),
              QStringLiteral("release"), QStringLiteral(".")},
             folder, &release))
        return false;
    return writeText(folder + QStringLiteral("/Release"), release.toUtf8())
        || fail(QStringLiteral("cannot write the security Release"));
}

// The index is written before any server starts. The file transport uses a file: URL of the
// repository root and starts no server.
bool LocalAptRepo::publish(Transport transport, qint64 bytesPerSecond)
{
    if (!writeIndex())
        return false;
    QString base = QStringLiteral("file:") + rootPath();
    if (transport == Transport::SlowHttp) {
        if (!startHttpServer(bytesPerSecond))
            return false;
        base = m_baseUrl;
    }
    // Flat form "base suite/"; trusted=yes lets apt accept the unsigned repository.
    QString sources = QStringLiteral("deb [trusted=yes] %1 %2/\n").arg(base, QLatin1String(kSuite));
    if (m_hasSecurity)
        sources += QStringLiteral("deb [trusted=yes] %1 %2/\n").arg(base, QLatin1String(kSecuritySuite));
    return writeAptConfig(sources);
}

bool LocalAptRepo::startHttpServer(qint64 bytesPerSecond)
{
    // The server gets the repository root, the rate and the log path that httpRequests reads.
    // Standard output stays separate from errors so that the first line it prints can be read.
    const QString script = QStringLiteral(SWC_TEST_SUPPORT_DIR "/slow_http_server.py");
    m_httpServer.setProcessChannelMode(QProcess::SeparateChannels);
    startEndingWithTest(m_httpServer, QStringLiteral("/usr/bin/python3"),
                        {script, rootPath(), QString::number(bytesPerSecond),
                         m_dir.filePath(QStringLiteral("http.log"))});
    if (!m_httpServer.waitForStarted(10000))
        return fail(QStringLiteral("cannot start the HTTP server"));
    while (!m_httpServer.canReadLine()) {
        if (!m_httpServer.waitForReadyRead(10000))
            return fail(QStringLiteral("the HTTP server did not report its port"));
    }
    const QByteArray line = m_httpServer.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return fail(QStringLiteral("unexpected HTTP server output: ") + QString::fromLatin1(line));
    m_baseUrl = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
    return true;
}

bool LocalAptRepo::cutDownloadsAfter(qint64 bytes)
{
    // Read by the server at every request (its documentation names the file).
    const QString control = rootPath() + QStringLiteral("/.cut-after");
    // Zero or less removes the control file, and also succeeds when there was none.
    if (bytes <= 0)
        return !QFile::exists(control) || QFile::remove(control);
    return writeText(control, QByteArray::number(bytes));
}

bool LocalAptRepo::answerNotFoundWith(const QByteArray &reason)
{
    // Read by the server at every request (its documentation names the file).
    const QString control = rootPath() + QStringLiteral("/.reason-404");
    if (reason.isEmpty())
        return !QFile::exists(control) || QFile::remove(control);
    return writeText(control, reason + '\n');
}

void LocalAptRepo::stopHttpServer()
{
    if (m_httpServer.state() == QProcess::NotRunning)
        return;
    // Unlike stopChildProcess, this kills at once without a first SIGTERM.
    m_httpServer.kill();
    m_httpServer.waitForFinished(5000);
}

bool LocalAptRepo::writeAptConfig(const QString &sourceLine)
{
    const QString root = m_dir.path();
    // Points every folder apt uses into m_dir. The empty pkgcache and srcpkgcache keep apt from
    // writing binary caches, Retries 0 makes a failed download fail at once, and AutomaticRemove
    // false keeps apt-get from removing other packages.
    const QString config = QStringLiteral(
        "Dir::Etc::SourceList \"%1/etc/sources.list\";\n"
        "Dir::Etc::SourceParts \"%1/etc/sources.list.d\";\n"
        "Dir::State::Lists \"%1/lists\";\n"
        "Dir::Cache \"%1/cache\";\n"
        "Dir::Cache::pkgcache \"\";\n"
        "Dir::Cache::srcpkgcache \"\";\n"
        "Acquire::Retries \"0\";\n"
        "APT::Get::AutomaticRemove \"false\";\n").arg(root);
    if (!writeText(aptConfigPath(), config.toUtf8())
        || !writeText(root + QStringLiteral("/etc/sources.list"), sourceLine.toUtf8()))
        return fail(QStringLiteral("cannot write the APT configuration"));
    return true;
}

bool LocalAptRepo::update()
{
    return runAptGet({QStringLiteral("-q"), QStringLiteral("update")});
}

bool LocalAptRepo::runAptGet(const QStringList &args, QString *output) const
{
    QProcess apt;
    apt.setProcessEnvironment(environment());
    // Merged channels keep stderr lines in order with stdout. The output is read even after a
    // time-out, so a caller sees what apt printed so far.
    apt.setProcessChannelMode(QProcess::MergedChannels);
    apt.start(QStringLiteral("apt-get"), args);
    const bool finished = apt.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(apt.readAll());
    return finished && apt.exitStatus() == QProcess::NormalExit && apt.exitCode() == 0;
}

// Unlike runAptGet, failures go through fail, so m_error holds the program name and its standard
// error; output captures only standard output.
bool LocalAptRepo::run(const QString &program, const QStringList &args, const QString &workDir,
                       QString *output)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, args);
    const bool finished = process.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    return fail(program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError()));
}

bool LocalAptRepo::fail(const QString &message)
{
    m_error = message;
    return false;
}

QString LocalAptRepo::errorString() const
{
    return m_error;
}

QString LocalAptRepo::rootPath() const
{
    return m_dir.filePath(QStringLiteral("repo"));
}

QString LocalAptRepo::aptConfigPath() const
{
    return m_dir.filePath(QStringLiteral("apt.conf"));
}

QString LocalAptRepo::sourcePartsDir() const
{
    return m_dir.filePath(QStringLiteral("etc/sources.list.d"));
}

QString LocalAptRepo::archivesDir() const
{
    return m_dir.filePath(QStringLiteral("cache/archives"));
}

QString LocalAptRepo::partialDir() const
{
    return m_dir.filePath(QStringLiteral("cache/archives/partial"));
}

QString LocalAptRepo::debPath(const QString &name, const QString &version) const
{
    // Always the main suite; security packages are built elsewhere.
    return rootPath() + QStringLiteral("/%1/%2_%3_all.deb").arg(QLatin1String(kSuite), name, version);
}

QProcessEnvironment LocalAptRepo::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APT_CONFIG"), aptConfigPath());
    return env;
}

QStringList LocalAptRepo::httpRequests() const
{
    QFile log(m_dir.filePath(QStringLiteral("http.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // A missing log, as before any server ran, gives an empty list, and empty lines are dropped.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool LocalAptRepo::isInstalled(const QString &name)
{
    // Compares the status word only, so a half-installed or config-files package does not count as
    // installed.
    return dpkgQuery(name, QStringLiteral("${db:Status-Status}")) == QLatin1String("installed");
}

QString LocalAptRepo::installedVersion(const QString &name)
{
    // Empty when the package is not installed, even if dpkg still records a version.
    return isInstalled(name) ? dpkgQuery(name, QStringLiteral("${Version}")) : QString();
}
