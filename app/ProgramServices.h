#pragma once

#include "ui/WindowServices.h"

#include <QPointer>

class FlyToTask;
class MainWindow;
class PeriodicCheckResult;
class ProgressLine;
class RepoSourceBox;
class SourceConnection;
class TerminalChanges;
class TrayIcon;
class UpgradeBadge;
class WindowDialogs;

// The program's services and the window that shows them. Builds the
// services (nothing runs yet), then the window on top of them, wires the
// two together and only then starts what runs by itself: the connectivity
// watch reports at once, and its report must find the window ready.
// Tears down in the order the threads need: every thread has ended before
// the window it reports to goes, and the window goes before the services.
class ProgramServices
{
public:
    ProgramServices();
    ~ProgramServices();
    ProgramServices(const ProgramServices &) = delete;
    ProgramServices &operator=(const ProgramServices &) = delete;

    // Builds the window, wires it and starts the services; once.
    MainWindow *openWindow();
    // Null before openWindow() and after someone else deleted the window.
    MainWindow *window() const;
    const WindowServices &services() const;

    // The window's background duties and the sources: each owns its
    // timers and signals, the window only shows what they say. Built with
    // the window.
    struct Duties {
        ProgressLine *progress = nullptr;
        TrayIcon *tray = nullptr;
        UpgradeBadge *badge = nullptr;
        TerminalChanges *terminal = nullptr;
        PeriodicCheckResult *checkResult = nullptr;
        FlyToTask *flights = nullptr;
        WindowDialogs *dialogs = nullptr;
        SourceConnection *sources = nullptr;
        // The status bar's source box, the sources' choices; a child of
        // the window (null once the window has gone).
        QPointer<RepoSourceBox> sourceBox;
    };
    const Duties &duties() const;

private:
    void buildServices();
    void buildDuties();
    void wireWindow();
    void wireInstalledWatch();
    void wireProgressLine();
    void wireTray();
    void wireBadge();
    void wireTerminalChanges();
    void wireFlights();
    void wireDialogs();
    void wireSources();
    void wireOrbToSources();
    void deleteDuties();
    void start();
    void stopThreads();
    void deleteServices();

    WindowServices m_services;
    QPointer<MainWindow> m_window;
    Duties m_duties;
};
