#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class Checker;
class MainWindow;
class ProgramTranslations;
class ProgramServices;
class QApplication;
class QSplashScreen;
class QTcpServer;
class RaiseRequestHandler;
class SearchActionFilter;

// Turns the command line into a running event loop: single instance,
// marker socket, splash, databases, main window, raise request and the
// desktop search signal, in that order. The databases, the window and the
// bus connection are set up while the splash shows its second; the window
// is shown when the second is over.
class Startup
{
public:
    Startup(int &argc, char **argv);
    ~Startup();

    // Runs every step before the event loop. Returns the exit status when
    // the program must end here, or -1 when exec() should run.
    int prepare();
    // Runs the event loop and tears down; returns the loop's exit code.
    int exec();

    bool isHidden() const;
    MainWindow *window() const;
    // The services, the window's duties and the sources; null before prepare().
    ProgramServices *programServices() const;

    static const int kMarkerPort = 8689;
    static const int kSplashExposeWaitMs = 300;
    // The marker's port: kMarkerPort unless SWCENTER_MARKER_PORT names one.
    static quint16 markerPort();
    // The listening marker socket (127.0.0.1), once prepare() made it.
    const QTcpServer *marker() const;

private:
    bool hiddenFromArguments() const;
    void createApplication();
    // The run's language for widgets, dialogs and the engine's messages.
    void installTranslations();
    int otherInstance();
    void showSplash();
    void paintSplashNow();
    void waitOutTheSplashSecond();
    void extendPluginPath();
    // The folder of the user's own files (app/UserDataFolder.h); false
    // after telling the user that it cannot be used.
    bool chooseDataFolder();
    bool openDatabases();
    void buildMainWindow();
    void showMainWindow();
    bool connectToSystemBus();
    void applyDemoConnectionStatus();
    void tearDown();

    int &m_argc;
    char **m_argv;
    bool m_hidden = false;
    std::unique_ptr<QApplication> m_ownApplication;
    std::unique_ptr<ProgramTranslations> m_translations;
    std::unique_ptr<Checker> m_checker;
    std::unique_ptr<QTcpServer> m_marker;
    std::unique_ptr<QSplashScreen> m_splash;
    QElapsedTimer m_splashClock;
    std::unique_ptr<RaiseRequestHandler> m_raiseHandler;
    std::unique_ptr<SearchActionFilter> m_searchFilter;
    std::unique_ptr<ProgramServices> m_services;
    MainWindow *m_window = nullptr;
};
