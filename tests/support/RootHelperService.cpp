/*
 * Runs the test build of swcenter-helperd against a PolkitStub set to allow the actions
 * HelperdScriptFolder::allActions() returns, with the helper's list files, disk device and scripts
 * pointed into one temporary folder. start() brings up polkit and then the helper, and stop()
 * takes them down in reverse order. A failed step leaves its text for errorString().
 */
#include "RootHelperService.h"

#include "ChildProcess.h"
#include "HelperdScriptFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QThread>

RootHelperService::RootHelperService()
{
    HelperdScriptFolder::letEverybodyThrough(m_dir.path());
    HelperdScriptFolder::fill(scriptFolder());
}

RootHelperService::~RootHelperService()
{
    stop();
}

bool RootHelperService::start()
{
    // Because of the &&, the helper starts only after the polkit side is up and has taken the
    // allowed actions.
    return startPolkit() && startHelper();
}

void RootHelperService::stop()
{
    // The helper is stopped before PolkitStub, the reverse of the start order.
    stopProcess(&m_helper);
    m_polkit.stop();
}

PolkitStub &RootHelperService::polkit()
{
    return m_polkit;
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
    return HelperdScriptFolder::writeScript(scriptFolder(), name, content);
}

bool RootHelperService::startPolkit()
{
    if (!m_polkit.start())
        return fail(QStringLiteral("the polkit stand-in did not start"));
    if (!m_polkit.setAllowed(HelperdScriptFolder::allActions()))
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
    // A started process is not enough: success also needs the helper's bus name to appear.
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
    // Polls every 20 ms for at most 15 s, and stops early once the process is no longer running,
    // so a helper that exits at start-up fails at once instead of waiting out the time.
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
