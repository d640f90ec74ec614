#include "RootHelperService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

namespace {
const char kHelperAction[] = "org.polkit.orbsoftwarecenter.repoManage";
}

RootHelperService::RootHelperService() = default;

RootHelperService::~RootHelperService()
{
    stop();
}

bool RootHelperService::start()
{
    return startPolkit() && startHelper();
}

void RootHelperService::stop()
{
    stopProcess(&m_helper);
    stopProcess(&m_polkit);
}

QString RootHelperService::errorString() const
{
    return m_error;
}

bool RootHelperService::startPolkit()
{
    m_polkit.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_polkit.setStandardOutputFile(QProcess::nullDevice());
    m_polkit.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                    QStringLiteral("--template"), QStringLiteral("polkitd")});
    if (!m_polkit.waitForStarted(5000) || !waitForName(QStringLiteral("org.freedesktop.PolicyKit1"), m_polkit))
        return fail(QStringLiteral("the polkit stand-in did not start"));
    QDBusMessage allow = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetAllowed"));
    allow.setArguments({QStringList{QString::fromLatin1(kHelperAction)}});
    const QDBusMessage reply = QDBusConnection::systemBus().call(allow, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("SetAllowed failed: ") + reply.errorMessage());
    return true;
}

bool RootHelperService::startHelper()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SWC_HELPERD_NETWORK_LIST"), m_dir.filePath(QStringLiteral("network.list")));
    env.insert(QStringLiteral("SWC_HELPERD_LOCAL_LIST"), m_dir.filePath(QStringLiteral("local.list")));
    env.insert(QStringLiteral("SWC_HELPERD_DISK_DEVICE"), m_dir.filePath(QStringLiteral("sda")));
    m_helper.setProcessEnvironment(env);
    m_helper.setProcessChannelMode(QProcess::ForwardedChannels);
    m_helper.start(QStringLiteral(SWC_HELPERD_TEST_BINARY), QStringList());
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
    while (timer.elapsed() < 15000 && process.state() == QProcess::Running) {
        if (bus && bus->isServiceRegistered(name))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void RootHelperService::stopProcess(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}
