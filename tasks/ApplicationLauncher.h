#pragma once

#include <QString>
#include <QThreadPool>

// Starts installed applications for the pages. Only an installed
// application starts: a command must be the "Exec" of a desktop entry that
// a package owns, a package must have an application entry of its own.
// Looking that up reads the applications folders and dpkg's file lists, so
// it runs on a thread of the launcher's own, one launch at a time; the page
// is not told either way.
class ApplicationLauncher
{
public:
    ApplicationLauncher();
    // Waits for a launch under way.
    ~ApplicationLauncher();

    void openApp(const QString &cmd);
    // The record's command when it is one of the package's own application
    // entries; otherwise that package's entry itself.
    void openSoftware(const QString &packageName, const QString &recordedCommand);
    // A package of the installed-software table, with the command recorded
    // there; a package without a record is not started.
    void openRecorded(const QString &packageName);
    void waitForLaunches();

private:
    QThreadPool m_pool;
};
