#include "PrivateSystemBus.h"

#include <QDebug>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/types.h>

PrivateSystemBus::PrivateSystemBus() = default;

PrivateSystemBus::~PrivateSystemBus()
{
    stop();
}

void PrivateSystemBus::setServiceDirs(const QStringList &dirs)
{
    m_serviceDirs = dirs;
}

QString PrivateSystemBus::writeConfig() const
{
    QFile templ(QStringLiteral(SWC_TEST_SUPPORT_DIR "/system-bus.conf.in"));
    if (!templ.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(templ.readAll());
    QString serviceDirs;
    for (const QString &dir : m_serviceDirs)
        serviceDirs += QStringLiteral("<servicedir>%1</servicedir>\n").arg(dir.toHtmlEscaped());
    text.replace(QStringLiteral("@SOCKET@"), m_dir.filePath(QStringLiteral("system_bus_socket")));
    text.replace(QStringLiteral("@SERVICEDIRS@"), serviceDirs);

    const QString path = m_dir.filePath(QStringLiteral("system-bus.conf"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    out.write(text.toUtf8());
    return path;
}

bool PrivateSystemBus::start()
{
    if (isRunning())
        return true;
    const QString config = writeConfig();
    if (config.isEmpty())
        return false;

    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--fork"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        qWarning() << "dbus-daemon failed:" << daemon.readAllStandardError();
        return false;
    }
    const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return false;
    m_address = lines.at(0).trimmed();
    m_pid = lines.at(1).trimmed().toLongLong();

    m_hadPreviousAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_previousAddress = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

void PrivateSystemBus::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(static_cast<pid_t>(m_pid), SIGTERM);
    for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(m_pid), 0) == 0; ++i)
        QThread::msleep(20);
    m_pid = 0;
    if (m_hadPreviousAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress.toUtf8());
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

bool PrivateSystemBus::isRunning() const
{
    return m_pid > 0 && ::kill(static_cast<pid_t>(m_pid), 0) == 0;
}

QString PrivateSystemBus::address() const
{
    return m_address;
}

qint64 PrivateSystemBus::pid() const
{
    return m_pid;
}
