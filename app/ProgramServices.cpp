/*
 * Builds the program's long-lived services, then, in openWindow, the main window, the helper
 * objects kept as duties, and the signal connections between them all, and starts the background
 * work. The constructor makes the services. openWindow makes the window, builds the duties and
 * wires each area in turn, and only then calls start, so nothing reports before its receivers are
 * connected. The destructor undoes this in reverse: threads first, then the duties, the window and
 * the services.
 */
#include "app/ProgramServices.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "base/HelperCalls.h"
#include "bridge/JSCallQT.h"
#include "bridge/Orb.h"
#include "net/AppDataUpgrade.h"
#include "net/NetworkCheck.h"
#include "net/ServerSession.h"
#include "repo/AptSourceDeviceManage.h"
#include "repo/RepoInfor.h"
#include "repo/RepoSwitch.h"
#include "repo/SourceConnection.h"
#include "tasks/APTTaskManager.h"
#include "tasks/InstalledStateWatch.h"
#include "tasks/PeriodicCheck.h"
#include "tasks/PkgUpdateManage.h"
#include "tasks/RepairState.h"
#include "bridge/QTCallJS.h"
#include "tasks/ProgressLine.h"
#include "tasks/TerminalChanges.h"
#include "tasks/UpgradeBadge.h"
#include "ui/FirstPaintGate.h"
#include "ui/FlyToTask.h"
#include "ui/PeriodicCheckResult.h"
#include "ui/QPopButton.h"
#include "ui/RepoSourceBox.h"
#include "ui/TrayIcon.h"
#include "ui/MainWindow.h"
#include "ui/StatusDisplay.h"
#include "ui/UserSettingsFile.h"
#include "ui/WindowDialogs.h"
#include "ui/aboutDialog.h"

#include <QComboBox>
#include <QThread>
#include <QWebView>

#include <cstdlib>

ProgramServices::ProgramServices()
{
    // Set before the services are built, so it already holds the BIOS result when the services and
    // the window are made.
    bFglrxMachine = biosModelNeedsFglrxRule();
    if (!UserSettingsFile::readSwitches())
        std::exit(0); // the settings file is delivered with the program and must exist
    // Reached only when the settings file was read; otherwise the process has already exited with
    // status 0.
    buildServices();
}

ProgramServices::~ProgramServices()
{
    // stopThreads runs first, so the watch, the network check and repoSwitch are done before the
    // duties, the window and the services they report to are deleted.
    stopThreads();
    deleteDuties();
    delete m_window;
    deleteServices();
}

void ProgramServices::buildServices()
{
    m_services.serverSession = new ServerSession;
    m_services.pageObject = new JSCallQT;
    m_services.repoSwitch = new RepoSwitch;
    const DeploymentSettings &deployment = DeploymentSettings::current();
    m_services.networkCheck = new NetworkCheck(deployment.probeHost, deployment.probePort);
    // The start-up reconciliation and the monitor's first read wait for the
    // window's first page, or for the gate's fallback.
    m_services.installedWatch = new InstalledStateWatch([] { return aboutDialog::mayPromptForUpdate(); });
    // Holds the watch's first runs until releaseFirstRuns, which wireInstalledWatch connects to
    // the first-paint gate; kFallbackMs bounds that wait.
    m_services.installedWatch->holdFirstRuns(FirstPaintGate::kFallbackMs);
    m_services.appDataUpgrade = new AppDataUpgrade;
    RepoInfor::registerMetaType();
    m_services.mediaWatcher = new AptSourceDeviceManage;
}

MainWindow *ProgramServices::openWindow()
{
    // A second call returns the same window without building or wiring anything twice.
    if (m_window)
        return m_window;
    m_window = new MainWindow(m_services);
    // The duties must exist before the wire steps, which read them from m_duties.
    buildDuties();
    wireWindow();
    wireInstalledWatch();
    wireProgressLine();
    wireTray();
    wireBadge();
    wireTerminalChanges();
    wireFlights();
    wireDialogs();
    wireSources();
    wireOrbToSources();
    // The last count shows from the start; the first check corrects it.
    m_duties.badge->showRemembered();
    // Started only after every connection is made, so the first network and installed-state
    // reports find their receivers.
    start();
    return m_window;
}

void ProgramServices::wireWindow()
{
    MainWindow *window = m_window;
    const WindowServices &s = m_services;
    QObject::connect(s.serverSession, &ServerSession::commentBatchAccepted, window,
                     &MainWindow::uploadOfflineComment);
    ServerSession *session = s.serverSession;
    // The page object's install reports reach the server session as an "install" action for that
    // software id.
    s.pageObject->setInstallReporter([session](const QString &softwareId) {
        session->reportSoftwareAction(softwareId, QStringLiteral("install"));
    });
}

// The installed-state watch: its first runs wait for the first page; its
// results reach the badge, the self-update offer and the repair banner.
void ProgramServices::wireInstalledWatch()
{
    const WindowServices &s = m_services;
    QObject::connect(m_window->firstPaintGate(), &FirstPaintGate::opened, s.installedWatch,
                     &InstalledStateWatch::releaseFirstRuns, Qt::DirectConnection);
    QObject::connect(s.installedWatch, &InstalledStateWatch::checked, m_duties.checkResult,
                     &PeriodicCheckResult::applyCheckResult, Qt::QueuedConnection);
    // dpkg's audit follows every check (the first one at start): an
    // interrupted dpkg raises the repair banner. After a repair the
    // records follow dpkg at once.
    RepairState *repair = s.pageObject->repairState();
    QObject::connect(s.installedWatch, &InstalledStateWatch::checked, repair, &RepairState::audit,
                     Qt::QueuedConnection);
    PeriodicCheck *check = s.installedWatch->periodicCheck();
    // With check as the context object, this connection ends when check is destroyed.
    QObject::connect(repair, &RepairState::repaired, check, [check] { check->runNow(); });
}

void ProgramServices::start()
{
    // The demo override (SWCENTER_DEMO_STATUS) sets the status by hand; the
    // watch would overrule it.
    if (!qEnvironmentVariableIsSet("SWCENTER_DEMO_STATUS"))
        m_services.networkCheck->start(QThread::InheritPriority);
    m_services.appDataUpgrade->startUpgrade();
    m_services.pageObject->recoverSoftwares();
    runInitScript();
    // The watch starts last; its first runs still wait for the first-paint gate.
    m_services.installedWatch->start();
}

void ProgramServices::stopThreads()
{
    // Deleted here rather than in deleteServices, which runs after the duties and the window are
    // gone; the pointers are nulled so later code sees no stale address.
    delete m_services.installedWatch;
    m_services.installedWatch = nullptr;
    delete m_services.networkCheck;
    m_services.networkCheck = nullptr;
    // Waits on repoSwitch before deleteServices deletes it.
    m_services.repoSwitch->wait();
}

void ProgramServices::deleteServices()
{
    delete m_services.mediaWatcher;
    delete m_services.appDataUpgrade;
    delete m_services.repoSwitch;
    delete m_services.serverSession;
    delete m_services.pageObject;
    // Resets the struct so services() no longer hands out the deleted pointers.
    m_services = WindowServices();
}

void ProgramServices::buildDuties()
{
    m_duties.progress = new ProgressLine;
    m_duties.tray = new TrayIcon;
    m_duties.tray->followFirstPage(m_window->webView());
    m_duties.badge = new UpgradeBadge;
    m_duties.terminal = new TerminalChanges;
    // The check result is given the badge, so the badge is made before it.
    m_duties.checkResult = new PeriodicCheckResult(m_duties.badge, m_window);
    m_duties.flights = new FlyToTask(m_window);
    m_duties.dialogs = new WindowDialogs;
    m_duties.sources = new SourceConnection;
    // The source box works on the window's source combo, the media watcher and repoSwitch; it is
    // made before setChoices hands it to the sources.
    m_duties.sourceBox = new RepoSourceBox(m_window->sourceCombo(), m_services.mediaWatcher,
                                           m_services.repoSwitch, m_window);
    m_duties.sources->setChoices(m_duties.sourceBox);
}

// The task engine's and the pages' progress reach the status bar.
void ProgramServices::wireProgressLine()
{
    MainWindow *window = m_window;
    ProgressLine *progress = m_duties.progress;
    // The page caller and Orb both feed the same two slots, so progress from either shows on one
    // line.
    QObject::connect(window->pageCaller(), &QTCallJS::updateprogress, progress, &ProgressLine::report);
    QObject::connect(window->orb(), &Orb::progressReported, progress, &ProgressLine::report);
    QObject::connect(window->pageCaller(), &QTCallJS::downloadProgress, progress, &ProgressLine::reportDownload);
    QObject::connect(window->orb(), &Orb::downloadReported, progress, &ProgressLine::reportDownload);
    QObject::connect(progress, &ProgressLine::lineChanged, window->statusDisplay(), &StatusDisplay::showProgressLine);
    QObject::connect(progress, &ProgressLine::taskButtonTextChanged, window->statusDisplay(),
                     &StatusDisplay::showTaskButtonText);
}

// The tray shows the badge's hint (wireBadge); its menu and clicks act on the window.
void ProgramServices::wireTray()
{
    MainWindow *window = m_window;
    TrayIcon *tray = m_duties.tray;
    QTCallJS *pageCaller = window->pageCaller();
    // A shown hint makes the page caller check the software status.
    QObject::connect(tray, &TrayIcon::hintShown, pageCaller, [pageCaller] { pageCaller->checkSoftwareStatus(); });
    // Hide, show and quit go straight to the window's QWidget slots; quit closes the window rather
    // than the application.
    QObject::connect(tray, &TrayIcon::hideRequested, window, &QWidget::hide);
    QObject::connect(tray, &TrayIcon::showRequested, window, &QWidget::show);
    QObject::connect(tray, &TrayIcon::quitRequested, window, &QWidget::close);
    QObject::connect(tray, &TrayIcon::clicked, window, &MainWindow::toggleFromTray);
}

// The badge counts what the engine, the pages and the checks report; the
// window shows it, the tray hints at it.
void ProgramServices::wireBadge()
{
    MainWindow *window = m_window;
    UpgradeBadge *badge = m_duties.badge;
    StatusDisplay *display = window->statusDisplay();
    // The count arrives three ways: whole counts from the pages and from Orb, and steps from Orb
    // through changedUpgradeSoftwaresNumber.
    QObject::connect(window->pageCaller(), &QTCallJS::upgradeCountShow, badge, &UpgradeBadge::updateCountShow);
    QObject::connect(window->orb(), &Orb::upgradeCountReported, badge, &UpgradeBadge::updateCountShow);
    QObject::connect(window->orb(), &Orb::upgradeCountStepped, badge, &UpgradeBadge::changedUpgradeSoftwaresNumber);
    QObject::connect(window->orb(), &Orb::upgradeBadgeShown, display, &StatusDisplay::setUpgradeBadgeVisible);
    QObject::connect(badge, &UpgradeBadge::textChanged, display, &StatusDisplay::showUpgradeCount);
    // The badge's show and hide signals both map to one setter, with true or false.
    QObject::connect(badge, &UpgradeBadge::updateCountButtonShow, display,
                     [display] { display->setUpgradeBadgeVisible(true); });
    QObject::connect(badge, &UpgradeBadge::updateCountButtonHide, display,
                     [display] { display->setUpgradeBadgeVisible(false); });
    QObject::connect(badge, &UpgradeBadge::s_changeIcon, m_duties.tray, &TrayIcon::showUpgradeHint);
    // Showing the window from the tray tells the badge it has been seen.
    QObject::connect(window, &MainWindow::shownFromTray, badge, &UpgradeBadge::seenFromTray);
    QObject::connect(badge, &UpgradeBadge::upgradeListDue, window, &MainWindow::showUpgradeList);
}

// Packages installed or removed outside the program, as the monitor and
// the pages report them.
void ProgramServices::wireTerminalChanges()
{
    TerminalChanges *terminal = m_duties.terminal;
    InstalledStateWatch *watch = m_services.installedWatch;
    // The monitor and Orb both report to the same two slots.
    QObject::connect(watch, &InstalledStateWatch::terminalInstalled, terminal, &TerminalChanges::terminalInstallPkgSlot);
    QObject::connect(watch, &InstalledStateWatch::terminalRemoved, terminal, &TerminalChanges::terminalRemovePkgSlot);
    QObject::connect(m_window->orb(), &Orb::terminalInstallReported, terminal, &TerminalChanges::terminalInstallPkgSlot);
    QObject::connect(m_window->orb(), &Orb::terminalRemovalReported, terminal, &TerminalChanges::terminalRemovePkgSlot);
    // A changed record repeats the tray hint, a read count updates the badge, and a due reload
    // reloads the web view.
    QObject::connect(terminal, &TerminalChanges::recordChanged, m_duties.badge, &UpgradeBadge::repeatTrayHint);
    QObject::connect(terminal, &TerminalChanges::upgradeCountRead, m_duties.badge, &UpgradeBadge::updateCountShow);
    QObject::connect(terminal, &TerminalChanges::pageReloadDue, m_window->webView(), &QWebView::reload);
}

void ProgramServices::wireFlights()
{
    FlyToTask *flights = m_duties.flights;
    // Both the flight request and each animation tick come from Orb.
    QObject::connect(m_window->orb(), &Orb::flightRequested, flights, &FlyToTask::putSoftInfToList);
    QObject::connect(m_window->orb(), &Orb::animationTickDue, flights, &FlyToTask::detonateAnimation);
}

// The header menu's, the tray's and the engine's dialogs. The about
// dialogs' update is queued like one from the upgrade page: the task list,
// the progress line and the worker's report as for any other.
void ProgramServices::wireDialogs()
{
    WindowDialogs *dialogs = m_duties.dialogs;
    QPopButton *menu = m_window->menuButton();
    QObject::connect(menu, &QPopButton::aboutRequested, dialogs, &WindowDialogs::openAboutDialog);
    QObject::connect(menu, &QPopButton::settingsRequested, dialogs, &WindowDialogs::userSettingTrayClicked);
    QObject::connect(menu, &QPopButton::updateLogRequested, dialogs, &WindowDialogs::openUpdateLog);
    QObject::connect(m_duties.tray, &TrayIcon::settingsRequested, dialogs, &WindowDialogs::userSettingTrayClicked);
    APTTaskManager *engine = m_services.pageObject->taskManager();
    QObject::connect(engine, &APTTaskManager::cacheBroken, dialogs, &WindowDialogs::showBrokenDependencies);
    // Upgrades the program's own package, kOwnPackage, to the given version; the dialogs and the
    // periodic check result both use it.
    auto upgradeOwnPackage = [engine](const QString &version) {
        engine->upgradeSoftware(QString::fromLatin1(PkgUpdateManage::kOwnPackage), version);
    };
    // With engine as the context object, these connections end when the engine is destroyed.
    QObject::connect(dialogs, &WindowDialogs::selfUpgradeRequested, engine, upgradeOwnPackage);
    QObject::connect(m_duties.checkResult, &PeriodicCheckResult::selfUpgradeRequested, engine, upgradeOwnPackage);
}

// The connection and the sources: the network watch, the media, the
// source box and the repository check report to them; the status bar and
// the badge show them.
void ProgramServices::wireSources()
{
    MainWindow *window = m_window;
    const WindowServices &s = m_services;
    SourceConnection *sources = m_duties.sources;
    RepoSourceBox *box = m_duties.sourceBox;
    QObject::connect(sources, &SourceConnection::shown, m_duties.badge, &UpgradeBadge::connectionShown);
    QObject::connect(sources, &SourceConnection::shown, window, &MainWindow::showConnectionStatus);
    // A changed source loads the home page again.
    QObject::connect(sources, &SourceConnection::changed, window, &MainWindow::loadHomePage);
    QObject::connect(box, &RepoSourceBox::statusChanged, sources, &SourceConnection::changeStatus);
    QObject::connect(box, &RepoSourceBox::packageListUpdateRequested, sources, &SourceConnection::updateRepo);
    QObject::connect(box, &RepoSourceBox::mediumRefused, window->statusDisplay(), &StatusDisplay::showStatusMessage);
    // QOverload picks the int overloads: activated passes the chosen index to changeSource(int).
    QObject::connect(window->sourceCombo(), QOverload<int>::of(&QComboBox::activated), sources,
                     QOverload<int>::of(&SourceConnection::changeSource));
    QObject::connect(sources, &SourceConnection::packageListUpdateDue, s.pageObject, &JSCallQT::update);
    QObject::connect(s.repoSwitch, &RepoSwitch::updateRepo, sources, &SourceConnection::updateRepo);
    // isConnected reaches both the sources and Orb, which connects to the server.
    QObject::connect(s.networkCheck, &NetworkCheck::isConnected, sources, &SourceConnection::isConnectedNetwork);
    QObject::connect(s.networkCheck, &NetworkCheck::isConnected, window->orb(), &Orb::connectServer);
    QObject::connect(s.networkCheck, &NetworkCheck::disConnected, sources, &SourceConnection::disConnectedNetwork);
    QObject::connect(s.mediaWatcher, &AptSourceDeviceManage::DeviceAdded, sources, &SourceConnection::repoDeviceAdded);
    QObject::connect(s.mediaWatcher, &AptSourceDeviceManage::DeviceRemoved, sources,
                     &SourceConnection::repoDeviceRemoved);
    // The page caller's status reports join the same changeStatus slot as the source box and Orb.
    QObject::connect(window->pageCaller(), &QTCallJS::changeStatus, sources, &SourceConnection::changeStatus);
}

// What the pages say of the network and the sources through `Orb`.
void ProgramServices::wireOrbToSources()
{
    Orb *orb = m_window->orb();
    SourceConnection *sources = m_duties.sources;
    // The lister holds a QPointer, so once the sources object is deleted it returns an empty list
    // instead of reading freed memory.
    orb->setSourceLister([guarded = QPointer<SourceConnection>(sources)] {
        return guarded ? guarded->sourceList() : QVariantList();
    });
    QObject::connect(orb, &Orb::statusReported, sources, &SourceConnection::changeStatus);
    // One bool becomes two slots: true calls isConnectedNetwork, false calls disConnectedNetwork.
    QObject::connect(orb, &Orb::networkReported, sources, [sources](bool up) {
        if (up)
            sources->isConnectedNetwork();
        else
            sources->disConnectedNetwork();
    });
    QObject::connect(orb, &Orb::mediumAdded, sources, &SourceConnection::repoDeviceAdded);
    QObject::connect(orb, &Orb::mediumRemoved, sources, &SourceConnection::repoDeviceRemoved);
    QObject::connect(orb, &Orb::repoUpdateReported, sources, &SourceConnection::updateRepo);
    // Orb's choice uses the two-int overload of changeSource.
    QObject::connect(orb, &Orb::sourceChosen, sources, QOverload<int, int>::of(&SourceConnection::changeSource));
}

void ProgramServices::deleteDuties()
{
    delete m_duties.sources;
    delete m_duties.dialogs;
    delete m_duties.flights;
    delete m_duties.checkResult;
    delete m_duties.terminal;
    delete m_duties.badge;
    delete m_duties.tray;
    delete m_duties.progress;
    // Resets the struct afterwards so duties() hands out no deleted pointers.
    m_duties = Duties();
}

const ProgramServices::Duties &ProgramServices::duties() const
{
    return m_duties;
}

MainWindow *ProgramServices::window() const
{
    return m_window;
}

const WindowServices &ProgramServices::services() const
{
    return m_services;
}
