#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"

#include <QList>
#include <QString>

// The store's side of a package task: the package's installed-software row
// while a task runs and when it ends, and the record that the user asked
// for it (UserTaskDao), which is all that is taken up again at the next
// start. The task engine decides when; what is written is decided here.
// Nothing here calls back into the engine: what the engine knows (the
// command of a package's desktop entry) comes in as an argument.
class PackageTaskLedger
{
public:
    // The catalogue's entry for a task of the package: its own fields, the
    // package name as its title when the catalogue has none, the version
    // asked for.
    ISoftwareModel taskEntry(const QString &name, const QString &version);
    // The status the pages are shown for a package no task changed: the
    // store's, or "not installed" without a row.
    qint16 shownStatusOf(const QString &name);

    // A task was handed to the worker for the user: `status` is installing,
    // upgrading or removing. An install keeps a row the package has already
    // (installed before, or a task recovered at start) with the new status
    // and version; otherwise it writes the catalogue's row with `command`.
    void recordQueued(const ISoftwareModel &task, qint16 status, const QString &command);

    // What an ended task leaves in the row.
    void deleteRow(const QString &name);
    void setStatus(const QString &name, qint16 status);
    // The package is on the machine now; its desktop entry gives `command`.
    void markInstalled(const ISoftwareModel &task, const QString &command);
    void writeUpgraded(const ISoftwareModel &task, const QString &command);
    // The task ended: nothing of it is taken up again at the next start.
    void forget(const QString &name);
    int countUpgradable();

    // The rows whose in-progress status the user's own request left
    // (installing, removing, upgrading), and the pause and cancel requests,
    // in the store's order: what the program takes up again at start.
    QList<SoftwareModel> unfinishedTasks();

private:
    void recordInstall(const ISoftwareModel &task, const QString &command);
};
