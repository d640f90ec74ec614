#pragma once

#include "app/ProgramServices.h"
#include "repo/SourceConnection.h"
#include "tasks/TerminalChanges.h"
#include "tasks/UpgradeBadge.h"
#include "ui/FlyToTask.h"
#include "ui/PeriodicCheckResult.h"
#include "ui/RepoSourceBox.h"

#include <QSignalSpy>

class MainWindow;

// The main window on the program's real services, built, wired and started
// the way start-up does it. The services and their threads go with the
// world; deleting the world is how a test closes the window.
class WindowWorld
{
public:
    WindowWorld();

    MainWindow *window() const;
    const WindowServices &services() const;
    const ProgramServices::Duties &duties() const;

    // Shows the window with no start-up search pending and waits until it
    // is on screen.
    enum Frame { Framed, Frameless };
    bool show(Frame frame = Framed);
    // Waits until the window has applied the result of the periodic check's
    // first run (counter, tray hint), which reconciles the installed-software
    // table with the package cache at start: cases that read that table or
    // the counter begin after it.
    bool waitForFirstCheck(int timeoutMs = 60000);

private:
    ProgramServices m_services;
    MainWindow *m_window;
    // The check result duty announces every applied check result this way.
    QSignalSpy m_checksApplied;
};
