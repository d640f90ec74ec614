#pragma once

#include "PolkitStub.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The test build of swcenter-helperd on the private system bus, with the
// polkit stand-in (PolkitStub) allowing its actions.
// Its source list files, disk device and script folder live in a temporary
// folder; the script folder starts with copies of the shipped scripts, and
// removeAptlist.sh works on that temporary folder. Start the
// PrivateSystemBus first.
class RootHelperService final
{
public:
    RootHelperService();
    ~RootHelperService();

    bool start();
    void stop();
    QString errorString() const;
    // The source list files this service writes instead of /etc/apt's.
    QString networkListPath() const;
    QString localListPath() const;
    // The folder the service runs its own scripts from, and a way to put a
    // stand-in there (mode 755).
    QString scriptFolder() const;
    bool writeScript(const QString &name, const QByteArray &content) const;
    // The polkit stand-in, to refuse what it allows from the start.
    PolkitStub &polkit();

private:
    bool startPolkit();
    bool startHelper();
    bool fail(const QString &message);
    static bool waitForName(const QString &name, const QProcess &process);
    static void stopProcess(QProcess *process);

    QTemporaryDir m_dir;
    PolkitStub m_polkit;
    QProcess m_helper;
    QString m_error;
};
