/*
 * Prepares a temporary folder and starts the test build of the root helper daemon on the system
 * bus, with a polkit mock that allows its four actions. The constructor makes the folder and a
 * scripts subfolder executable for all users and copies the shipped shell scripts into it. start()
 * runs the polkit mock first and then the daemon, whose environment points its source lists, disk
 * device, script folder and apt sources folder into the temporary folder. A failed step stores a
 * message for errorString() and ends the chain. stop() ends the daemon before the polkit mock.
 */
#include "RootHelperService.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {
const QStringList kHelperActions{QStringLiteral("org.polkit.orbsoftwarecenter.repoManage"),
                                 QStringLiteral("org.polkit.orbsoftwarecenter.shortcut"),
                                 QStringLiteral("org.polkit.orbsoftwarecenter.init"),
                                 QStringLiteral("org.polkit.orbsoftwarecenter.machineInfo")};
const char *const kServiceScripts[] = {"init.sh", "removeAptlist.sh", "shortcut.sh",
                                       "rmshortcut.sh", "shortcut-common.sh"};
const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::ExeOther;
} // namespace

RootHelperService::RootHelperService()
{
    // Scripts the service runs with a user's rights must be readable by that
    // user, as in the installed folder.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ExeGroup | QFile::ExeOther);
    QDir(m_dir.path()).mkpath(QStringLiteral("scripts"));
    QFile::setPermissions(scriptFolder(), kExecutable);
    // A script missing from the source tree is skipped without error; start() still goes ahead.
    for (const char *script : kServiceScripts) {
        QFile shipped(QStringLiteral(SWC_SOURCE_DIR "/program/files/") + QLatin1String(script));
        if (shipped.open(QIODevice::ReadOnly))
            writeScript(QString::fromLatin1(script), shipped.readAll());
    }
}

RootHelperService::~RootHelperService()
{
    stop();
}

bool RootHelperService::start()
{
    // The && short-circuits, so the daemon is not started when the polkit mock failed.
    return startPolkit() && startHelper();
}

void RootHelperService::stop()
{
    // The daemon is stopped before the polkit mock, reversing the order start() used.
    stopProcess(&m_helper);
    m_polkit.stop();
}

QString RootHelperService::errorString() const
{
    return m_error;
}

QString RootHelperService::networkListPath() const
{
    return m_dir.filePath(QStringLiteral("network.list"));
}

QString RootHelperService::localListPath() const
{
    return m_dir.filePath(QStringLiteral("local.list"));
}

QString RootHelperService::scriptFolder() const
{
    return m_dir.filePath(QStringLiteral("scripts"));
}

bool RootHelperService::writeScript(const QString &name, const QByteArray &content) const
{
    const QString path = scriptFolder() + QLatin1Char('/') + name;
    // Removing first gives a fresh file; the result is true only if every byte was written and the
    // mode was set.
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.setPermissions(kExecutable);
}

bool RootHelperService::startPolkit()
{
    if (!m_polkit.start())
        return fail(QStringLiteral("the polkit stand-in did not start"));
    if (!m_polkit.setAllowed(kHelperActions))
        return fail(QStringLiteral("the polkit stand-in did not take the allowed actions"));
    return true;
}

bool RootHelperService::startHelper()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SWC_HELPERD_NETWORK_LIST"), networkListPath());
    env.insert(QStringLiteral("SWC_HELPERD_LOCAL_LIST"), localListPath());
    env.insert(QStringLiteral("SWC_HELPERD_DISK_DEVICE"), m_dir.filePath(QStringLiteral("sda")));
    env.insert(QStringLiteral("SWC_HELPERD_SCRIPT_DIR"), scriptFolder());
    // removeAptlist.sh removes the lists of this folder, never /etc/apt's.
    env.insert(QStringLiteral("SWC_APT_SOURCES_DIR"), m_dir.path());
    m_helper.setProcessEnvironment(env);
    m_helper.setProcessChannelMode(QProcess::ForwardedChannels);
    m_helper.start(QStringLiteral(SWC_HELPERD_TEST_BINARY), QStringList());
    // A started process is not enough: start-up counts only once the daemon's bus name is
    // registered.
    if (!m_helper.waitForStarted(5000) || !waitForName(QStringLiteral("org.polkit.orbsoftwarecenter"), m_helper))
        return fail(QStringLiteral("swcenter-helperd did not start"));
    return true;
}

bool RootHelperService::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool RootHelperService::waitForName(const QString &name, const QProcess &process)
{
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms for up to 15 s and stops early if the process exits.
    while (timer.elapsed() < 15000 && process.state() == QProcess::Running) {
        if (bus && bus->isServiceRegistered(name))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void RootHelperService::stopProcess(QProcess *process)
{
    stopChildProcess(*process);
}
