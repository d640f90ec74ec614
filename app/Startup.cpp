#include "app/Startup.h"

#include "base/DeploymentSettings.h"

#include "app/AppLog.h"
#include "app/Checker.h"
#include "app/DbSchema.h"
#include "app/PaintProbe.h"
#include "app/ProgramTranslations.h"
#include "app/ProgramServices.h"
#include "repo/SourceConnection.h"
#include "app/ProcessDefaults.h"
#include "app/RaiseRequestHandler.h"
#include "app/SearchActionFilter.h"
#include "app/UserDataFolder.h"
#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/SearchIndex.h"
#include "store/StoreMetaTypes.h"
#include "ui/MainWindow.h"
#include "ui/ProgramResources.h"
#include "ui/UserSettingsFile.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWindow>
#include <QScreen>
#include <QImage>
#include <QSplashScreen>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Startup::Startup(int &argc, char **argv)
    : m_argc(argc)
    , m_argv(argv)
{
}

Startup::~Startup()
{
    tearDown();
}

bool Startup::hiddenFromArguments() const
{
    return m_argc > 1 && QString::fromUtf8(m_argv[1]) == QLatin1String("-hidden");
}

void Startup::createApplication()
{
    // Tests run the start-up inside their own application object.
    if (!QCoreApplication::instance()) {
        ProcessDefaults::apply();
        m_ownApplication = std::make_unique<QApplication>(m_argc, m_argv);
    }
    // The program lives on in the tray: closing a dialog while the window is
    // hidden must not end it. Ending is the window's own decision.
    QApplication::setQuitOnLastWindowClosed(false);
}

void Startup::installTranslations()
{
    m_translations = std::make_unique<ProgramTranslations>();
    m_translations->install(programDir());
}

int Startup::otherInstance()
{
    m_checker = std::make_unique<Checker>();
    return m_checker->check();
}

void Startup::showSplash()
{
    registerProgramResources();
    m_splashClock.start();
    // Made from an image, not loaded as a pixmap: a loaded pixmap stays in
    // Qt's pixmap cache after the splash is gone (600 KB, for one second).
    m_splash = std::make_unique<QSplashScreen>(QPixmap::fromImage(QImage(QStringLiteral(":/img/starting.png"))));
    if (m_hidden)
        return;
    m_splash->setDisabled(true);
    m_splash->setAutoFillBackground(true);
    m_splash->show();
    paintSplashNow();
}

void Startup::paintSplashNow()
{
    // Building the window keeps the event loop busy for a while; the splash
    // must be on screen before that.
    QElapsedTimer waited;
    waited.start();
    QTimer bound; // wakes the wait below at the latest
    bound.start(kSplashExposeWaitMs);
    while (m_splash->windowHandle() && !m_splash->windowHandle()->isExposed()
           && waited.elapsed() < kSplashExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_splash->repaint();
    QCoreApplication::processEvents();
}

void Startup::waitOutTheSplashSecond()
{
    // Events keep flowing (the splash paints, the first page loads) until a
    // second has passed since the splash came up.
    while (m_splashClock.elapsed() < 1000) {
        QEventLoop loop;
        QTimer::singleShot(int(1000 - m_splashClock.elapsed()), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void Startup::extendPluginPath()
{
    QStringList paths = QCoreApplication::libraryPaths();
    paths.append(programDir() + QStringLiteral("/plugins"));
    QCoreApplication::setLibraryPaths(paths);
}

bool Startup::chooseDataFolder()
{
    if (UserDataFolder::usesProgramDir(programDir())) {
        setDataDir(QString());
        return true;
    }
    UserDataFolder folder(programDir(), UserDataFolder::defaultSystemCatalogueDir(), UserDataFolder::defaultDataHome());
    if (folder.prepare()) {
        setDataDir(folder.path());
        return true;
    }
    // One clear message, on the terminal and on the screen, then the end.
    const QString reason = folder.errorString();
    qCWarning(appLog).noquote() << "swcenter: the data folder" << folder.path() << "cannot be used:" << reason;
    m_splash.reset();
    QMessageBox::critical(nullptr, QCoreApplication::translate("Startup", "软件中心"),
                          QCoreApplication::translate("Startup", "软件中心无法使用您的数据文件夹：\n%1\n\n%2\n\n"
                                                                 "请检查该文件夹的权限和磁盘空间后重新启动软件中心。")
                              .arg(folder.path(), reason));
    return false;
}

bool Startup::openDatabases()
{
    addProgramConnections(dataDir());
    // All but the full-description connection are opened at start-up.
    bool allOpen = true;
    for (const QString &name : {DbConnection::Installed, DbConnection::Catalogue, DbConnection::Category,
                                DbConnection::SearchLog, DbConnection::CommentStatus, DbConnection::OfflineComment})
        allOpen = openConnection(name).isOpen() && allOpen;
    if (!allOpen)
        return false;
    DbSchema::createTables();
    // A catalogue replaced while the program was not running gets its search
    // index again, beside the window.
    SearchIndex::refreshInBackground(dataDir() + QStringLiteral("/softwarecenter2.db"));
    return true;
}

void Startup::buildMainWindow()
{
    // The installation's servers, before the window starts talking to them.
    DeploymentSettings::load(UserSettingsFile::installedPath()).install();
    m_services = std::make_unique<ProgramServices>();
    m_window = m_services->openWindow();
    // The window's page has made the web engine read its options.
    ProcessDefaults::releaseFromEnvironment();
    m_raiseHandler->setWindow(m_window);
    PaintProbe::attachIfRequested(m_window->webView());
    PaintProbe::attachToBadgeIfRequested(m_window->findChild<QWidget *>(QStringLiteral("updateCountShowButton")));
    if (m_argc > 1) {
        m_window->setPendingKeyword(QString::fromUtf8(m_argv[1]));
        m_window->setEmitOnKeyword(true);
    } else {
        m_window->setEmitOnKeyword(false);
    }
    m_window->setWindowFlags(Qt::FramelessWindowHint);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        m_window->move((desktop.width() - m_window->width()) / 2, (desktop.height() - m_window->height()) / 2);
    }
    m_raiseHandler->listen();
}

void Startup::showMainWindow()
{
    if (!m_hidden) {
        m_window->show();
        m_splash->finish(m_window);
    }
    // The splash's image is 600 KB that nothing shows again.
    m_splash.reset();
}

bool Startup::connectToSystemBus()
{
    m_searchFilter = std::make_unique<SearchActionFilter>(m_window);
    if (m_searchFilter->connectToSystemBus())
        return true;
    qCWarning(appLog, "Failed to connect to the D-BUS daemon: %s", qPrintable(m_searchFilter->errorMessage()));
    m_searchFilter.reset();
    return false;
}

int Startup::prepare()
{
    m_hidden = hiddenFromArguments();
    // Caught from the start: SIGUSR1's default action would end a process
    // that another instance finds before its window exists.
    m_raiseHandler = std::make_unique<RaiseRequestHandler>();
    m_raiseHandler->install();
    createApplication();
    installTranslations();
    StoreMetaTypes::registerAll();

    const int runningPid = otherInstance();
    // Only another single process can be asked: 0 or less would signal a
    // whole process group (-1: every process), and our own id is no
    // other instance.
    if (runningPid > 0 && runningPid != ::getpid()) {
        ::kill(static_cast<pid_t>(runningPid), SIGUSR1);
        return 1;
    }

    m_marker = std::make_unique<QTcpServer>();
    // Only a marker, never served: loopback only, so the program shows no
    // open port to the network. A taken port is fine.
    m_marker->listen(QHostAddress::LocalHost, markerPort());
    showSplash();
    // The window is built and its first page loaded while the splash shows
    // its second, so the window comes up with its page at the end of it.
    extendPluginPath();

    if (!chooseDataFolder())
        return 1;
    if (!openDatabases()) {
        m_splash.reset();
        return 1;
    }
    buildMainWindow();
    if (!connectToSystemBus()) {
        tearDown();
        return 1;
    }
    applyDemoConnectionStatus();
    waitOutTheSplashSecond();
    showMainWindow();
    return -1;
}

quint16 Startup::markerPort()
{
    // SWCENTER_MARKER_PORT moves it (0: any free port), so tests running
    // side by side do not meet on one port.
    bool ok = false;
    const uint port = qEnvironmentVariable("SWCENTER_MARKER_PORT").toUInt(&ok);
    return ok && port <= 65535 ? quint16(port) : quint16(kMarkerPort);
}

const QTcpServer *Startup::marker() const
{
    return m_marker.get();
}

int Startup::exec()
{
    const int code = QApplication::exec();
    tearDown();
    return code;
}

void Startup::tearDown()
{
    if (m_marker)
        m_marker->close();
    m_searchFilter.reset(); // its filter points at the window
    m_raiseHandler.reset();
    m_services.reset(); // the window with them
    m_window = nullptr;
    m_splash.reset();
}

void Startup::applyDemoConnectionStatus()
{
    // Demo switch: SWCENTER_DEMO_STATUS=0 (online) or 1 (local repository)
    // sets the connection status once the window is up, for machines where
    // nothing else reports one.
    bool ok = false;
    const int status = qEnvironmentVariableIntValue("SWCENTER_DEMO_STATUS", &ok);
    if (ok && (status == 0 || status == 1))
        QTimer::singleShot(0, m_window, [sources = m_services->duties().sources, status] {
            sources->changeStatus(qint8(status));
        });
}

bool Startup::isHidden() const
{
    return m_hidden;
}

MainWindow *Startup::window() const
{
    return m_window;
}

ProgramServices *Startup::programServices() const
{
    return m_services.get();
}
