#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon of type "system" on a socket in a temporary folder, started
// from the project's own bus configuration. start() exports its address as
// DBUS_SYSTEM_BUS_ADDRESS, so libdbus, dbus-glib and QtDBus of this process
// and of every child process started afterwards use it as the system bus.
// The daemon ends with the test process, also when that is killed; every
// local user may connect to it.
class PrivateSystemBus final
{
public:
    PrivateSystemBus();
    ~PrivateSystemBus();

    // Folders holding *.service files for bus activation; set before start().
    void setServiceDirs(const QStringList &dirs);
    bool start();
    void stop();

    bool isRunning() const;
    QString address() const;
    qint64 pid() const;

private:
    QString writeConfig() const;
    void allowEveryUser() const;

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QStringList m_serviceDirs;
    QString m_address;
    QString m_previousAddress;
    bool m_hadPreviousAddress = false;
    qint64 m_pid = 0;
};

// The one private bus of a test process, started on first use and ended
// with the process. libdbus reads the system bus address once per process,
// so fixtures made one after the other must share a bus rather than each
// start their own. False from start() is reported by the caller.
PrivateSystemBus &processPrivateSystemBus();
