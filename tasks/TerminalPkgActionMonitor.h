#pragma once

#include "tasks/DpkgStatusStamp.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Notices packages installed or removed outside the program (a terminal,
// another tool, or the program's own worker: it cannot tell them apart) by
// comparing the installed set every poll. The set is read from the package
// cache only when dpkg's status has changed since the last read, so an idle
// machine costs two stat calls per poll instead of a cache build.
class TerminalPkgActionMonitor : public QThread
{
    Q_OBJECT

public:
    static const int kPollIntervalMs = 2000;

    explicit TerminalPkgActionMonitor(QObject *parent = nullptr, int pollIntervalMs = kPollIntervalMs);
    // Stops the thread (see stop()).
    ~TerminalPkgActionMonitor() override;

    // Before start(): the first read waits for releaseFirstPoll(), at most
    // maxMs, so that it does not compete with the window's first page.
    void holdFirstPoll(int maxMs);
    void releaseFirstPoll();

    // Wakes the thread from its pause, makes a running cache walk give up,
    // and waits until the thread has ended. Safe to call more than once.
    void stop();

    // Cache builds and polls so far (for tests and benchmarks).
    int cacheBuildCount() const;
    int pollCount() const;
    // The installed set of the last successful read (a copy).
    QStringList installedPackages() const;

    // Names of now missing from before, and of before missing from now, each
    // in its list's order; a name counts once per occurrence.
    static void compareSets(const QStringList &before, const QStringList &now, QStringList *installed,
                            QStringList *removed);

signals:
    void terminalInstallPkg(QString pkgName);
    void terminalRemovePkg(QString pkgName);
    // After every poll, whether or not the cache was read.
    void polled();

protected:
    void run() override;

private:
    void poll();
    // The installed package names; empty when the cache cannot be built or
    // the walk was interrupted.
    QStringList readInstalledSet();
    bool pauseUntilNextPoll();
    bool waitForFirstPoll();
    bool stopRequested() const;

    const int m_pollIntervalMs;
    QString m_statusFile;

    mutable QMutex m_stateMutex;
    QStringList m_installedPackages;
    DpkgStatusStamp m_stamp; // dpkg's status when m_installedPackages was read

    QMutex m_wakeMutex;
    QWaitCondition m_wake;
    bool m_stopping = false;
    int m_firstPollHoldMs = 0;
    bool m_firstPollReleased = false;

    std::atomic<int> m_cacheBuilds{0};
    std::atomic<int> m_polls{0};
};
