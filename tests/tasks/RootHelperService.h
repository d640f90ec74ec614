#pragma once

#include "PolkitStub.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The test build of swcenter-helperd on the private system bus, with the
// polkit stand-in (PolkitStub) allowing its action.
// Its source list files and disk device live in a temporary folder. Start
// the PrivateSystemBus first.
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
