#pragma once

#include <QObject>
#include <QString>

#include <functional>

class PeriodicCheck;
class TerminalPkgActionMonitor;

// Keeps the installed-software record in step with the machine: a check
// every 30 minutes on a thread of its own (reconciliation with the package
// cache, the upgrade count, the program's own update) and the watch on
// dpkg's status for packages installed or removed outside the program.
// Both first runs can be held until the first page is on screen. The
// results are announced; showing them is the window's part.
class InstalledStateWatch : public QObject
{
    Q_OBJECT

public:
    // mayOfferSelfUpdate: whether the check should look for the program's
    // own update (a settings switch and no open dialog).
    explicit InstalledStateWatch(std::function<bool()> mayOfferSelfUpdate, QObject *parent = nullptr);
    // Stops the check thread, then the monitor: nothing of theirs may
    // report to what is being torn down.
    ~InstalledStateWatch() override;

    // Before start(): both first runs wait for releaseFirstRuns(), at most
    // maxMs.
    void holdFirstRuns(int maxMs);
    void releaseFirstRuns();
    void start();

    // One check in the calling thread (the check thread, normally):
    // reconciles the record, counts the upgrades, looks for the program's
    // own update, and announces the result.
    void check();

    PeriodicCheck *periodicCheck() const;
    TerminalPkgActionMonitor *terminalMonitor() const;

    // The installed-software record after the package cache: rows of
    // installed packages written (unchanged ones left alone), rows of
    // packages no longer installed deleted. Returns the number of
    // upgradable packages. When the installed packages cannot be read the
    // record stays as it is (logged once) and the stored count is returned.
    static qint32 reconcile();
    // A package installed outside the program: its row, when the catalogue
    // knows it and there is none yet. True when a row was written.
    static bool recordTerminalInstall(const QString &packageName);
    // A package removed outside the program: its row goes. True when there
    // was one.
    static bool forgetTerminalRemoval(const QString &packageName);

signals:
    // From the check thread.
    void checked(int upgradable, bool selfUpdate, const QString &selfUpdateVersion);
    // From the monitor's thread.
    void terminalInstalled(const QString &packageName);
    void terminalRemoved(const QString &packageName);

private:
    std::function<bool()> m_mayOfferSelfUpdate;
    PeriodicCheck *m_check;
    TerminalPkgActionMonitor *m_monitor;
};
