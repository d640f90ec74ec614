/*
 * Runs a dbus-daemon from a filled-in copy of the project's bus configuration in a temporary
 * folder and points DBUS_SYSTEM_BUS_ADDRESS at it. start() writes the configuration, starts the
 * daemon, reads the address it prints, opens the folder and socket to every user and saves the old
 * variable. stop() ends the daemon and restores or removes that variable.
 * processPrivateSystemBus() holds the single shared instance.
 */
#include "PrivateSystemBus.h"

#include "ChildProcess.h"

#include <QDebug>
#include <QFile>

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
    // An empty path means the template could not be read or the copy could not be written.
    const QString config = writeConfig();
    if (config.isEmpty())
        return false;

    // Not forked off: the daemon stays this process's child and gets SIGTERM
    // when the test ends in any way, a kill by ctest's time-out included,
    // so no bus is ever left behind.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startEndingWithTest(m_daemon, QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return false;
    // --print-address=1 makes the daemon write its address to standard output; reading waits until
    // a whole line is there.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000)) {
            qWarning() << "dbus-daemon did not report its address";
            stop();
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_pid = m_daemon.processId();
    allowEveryUser();

    // Whether and how the variable was set is saved so stop() can put it back exactly.
    m_hadPreviousAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_previousAddress = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

void PrivateSystemBus::allowEveryUser() const
{
    // Like the machine's bus, every local user may connect; tests use this
    // to call as a second, unprivileged user.
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(m_dir.path(), all);
    QFile::setPermissions(m_dir.filePath(QStringLiteral("system_bus_socket")),
                          all | QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

void PrivateSystemBus::stop()
{
    const bool wasRunning = m_daemon.state() != QProcess::NotRunning;
    stopChildProcess(m_daemon);
    m_pid = 0;
    // Without a running daemon there is nothing to undo, so a stop() before start() leaves the
    // variable alone.
    if (!wasRunning)
        return;
    if (m_hadPreviousAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress.toUtf8());
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

bool PrivateSystemBus::isRunning() const
{
    return m_daemon.state() == QProcess::Running;
}

QString PrivateSystemBus::address() const
{
    return m_address;
}

qint64 PrivateSystemBus::pid() const
{
    return m_pid;
}

PrivateSystemBus &processPrivateSystemBus()
{
    // Made on first call and destroyed at process exit, when its destructor stops the daemon.
    static PrivateSystemBus bus;
    return bus;
}
