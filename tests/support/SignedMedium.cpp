/*
 * Builds a signed APT repository in a folder under /media by running make_signed_medium.sh and
 * then the catalogue tool. It also writes an APT configuration that keeps its lists and caches in
 * a second temporary folder. Errors from any step are kept for errorString().
 */
#include "SignedMedium.h"

#include <QDir>
#include <QFile>
#include <QProcess>

SignedMedium::SignedMedium()
    : m_mount(QStringLiteral("/media/swctest-medium-XXXXXX"))
{
}

SignedMedium::~SignedMedium() = default;

QString SignedMedium::path() const
{
    return m_mount.path();
}

QString SignedMedium::aptConfigPath() const
{
    return m_work.filePath(QStringLiteral("apt.conf"));
}

QString SignedMedium::errorString() const
{
    return m_error;
}

bool SignedMedium::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Output and errors are merged, so a failing tool's error text carries both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A run fails on a two-minute time-out, a crash or any non-zero exit code.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool SignedMedium::create(const QString &markerName, const QStringList &packages)
{
    if (!m_mount.isValid() || !m_work.isValid()) {
        m_error = QStringLiteral("cannot make the medium folder under /media");
        return false;
    }
    QDir().mkpath(m_work.filePath(QStringLiteral("trusted.gpg.d")));
    // The script gets the medium path, a GnuPG home, the keyring to write, the marker name and
    // then each "name=version" package; the catalogue tool runs only if the script succeeded.
    return run(QStringLiteral("sh"), QStringList{QStringLiteral(SWC_TEST_SUPPORT_DIR "/make_signed_medium.sh"),
                                                 path(), m_work.filePath(QStringLiteral("gnupg")),
                                                 m_work.filePath(QStringLiteral("trusted.gpg.d/medium.gpg")),
                                                 markerName}
                                          + packages)
        && run(QStringLiteral(SWC_BINARY_DIR "/tools/swcenter-catalogue"),
               {QStringLiteral("--local-repo"), path(), QStringLiteral("--data-version"), QStringLiteral("42")});
}

bool SignedMedium::writeAptConfig(const QString &sourcePartsDir)
{
    const QString root = m_work.path();
    for (const char *dir : {"lists/partial", "cache/archives/partial"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
    // An empty sources.list leaves the SourceParts folder as the only source of lines.
    QFile(root + QStringLiteral("/sources.list")).open(QIODevice::WriteOnly);
    // With root /tmp/w, lists go to /tmp/w/lists and caches under /tmp/w/cache; the empty pkgcache
    // and srcpkgcache names keep apt from writing cache files.
    const QString config = QStringLiteral(
        "Dir::Etc::SourceList \"%1/sources.list\";\n"
        "Dir::Etc::SourceParts \"%2\";\n"
        "Dir::Etc::Trusted \"%1/none.gpg\";\n"
        "Dir::Etc::TrustedParts \"%1/trusted.gpg.d\";\n"
        "Dir::State::Lists \"%1/lists\";\n"
        "Dir::Cache \"%1/cache\";\n"
        "Dir::Cache::pkgcache \"\";\n"
        "Dir::Cache::srcpkgcache \"\";\n"
        "Acquire::Retries \"0\";\n"
        "APT::Get::AutomaticRemove \"false\";\n").arg(root, sourcePartsDir);
    QFile file(aptConfigPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the APT configuration");
        return false;
    }
    return true;
}
