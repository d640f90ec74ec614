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
#include "tasks/InstalledStateWatch.h"
#include "tasks/PeriodicCheck.h"
#include "tasks/RepairState.h"
#include "bridge/QTCallJS.h"
#include "tasks/ProgressLine.h"
#include "ui/FirstPaintGate.h"
#include "ui/TrayIcon.h"
#include "ui/MainWindow.h"
#include "ui/UserSettingsFile.h"
#include "ui/aboutDialog.h"

#include <QThread>

#include <cstdlib>

ProgramServices::ProgramServices()
{
    bFglrxMachine = biosModelNeedsFglrxRule();
    if (!UserSettingsFile::readSwitches())
        std::exit(0); // the settings file is delivered with the program and must exist
    buildServices();
}

ProgramServices::~ProgramServices()
{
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
    m_services.installedWatch->holdFirstRuns(FirstPaintGate::kFallbackMs);
    m_services.appDataUpgrade = new AppDataUpgrade;
    RepoInfor::registerMetaType();
    m_services.mediaWatcher = new AptSourceDeviceManage;
}

MainWindow *ProgramServices::openWindow()
{
    if (m_window)
        return m_window;
    m_window = new MainWindow(m_services);
    buildDuties();
    wireWindow();
    wireProgressLine();
    wireTray();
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
    s.pageObject->setInstallReporter([session](const QString &softwareId) {
        session->reportSoftwareAction(softwareId, QStringLiteral("install"));
    });
    QObject::connect(window, &MainWindow::packageListUpdateDue, s.pageObject, &JSCallQT::update);
    QObject::connect(s.repoSwitch, &RepoSwitch::updateRepo, window, &MainWindow::updateRepo);
    QObject::connect(s.networkCheck, &NetworkCheck::isConnected, window, &MainWindow::isConnectedNetwork);
    QObject::connect(s.networkCheck, &NetworkCheck::isConnected, window->orb(), &Orb::connectServer);
    QObject::connect(s.networkCheck, &NetworkCheck::disConnected, window, &MainWindow::disConnectedNetwork);
    QObject::connect(s.mediaWatcher, &AptSourceDeviceManage::DeviceAdded, window, &MainWindow::repoDeviceAdded);
    QObject::connect(s.mediaWatcher, &AptSourceDeviceManage::DeviceRemoved, window,
                     &MainWindow::repoDeviceRemoved);
    QObject::connect(window->firstPaintGate(), &FirstPaintGate::opened, s.installedWatch,
                     &InstalledStateWatch::releaseFirstRuns, Qt::DirectConnection);
    QObject::connect(s.installedWatch, &InstalledStateWatch::checked, window, &MainWindow::applyCheckResult,
                     Qt::QueuedConnection);
    // dpkg's audit follows every check (the first one at start): an
    // interrupted dpkg raises the repair banner. After a repair the
    // records follow dpkg at once.
    RepairState *repair = s.pageObject->repairState();
    QObject::connect(s.installedWatch, &InstalledStateWatch::checked, repair, &RepairState::audit,
                     Qt::QueuedConnection);
    PeriodicCheck *check = s.installedWatch->periodicCheck();
    QObject::connect(repair, &RepairState::repaired, check, [check] { check->runNow(); });
    QObject::connect(s.installedWatch, &InstalledStateWatch::terminalInstalled, window,
                     &MainWindow::terminalInstallPkgSlot);
    QObject::connect(s.installedWatch, &InstalledStateWatch::terminalRemoved, window,
                     &MainWindow::terminalRemovePkgSlot);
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
    m_services.installedWatch->start();
}

void ProgramServices::stopThreads()
{
    delete m_services.installedWatch;
    m_services.installedWatch = nullptr;
    delete m_services.networkCheck;
    m_services.networkCheck = nullptr;
    m_services.repoSwitch->wait();
}

void ProgramServices::deleteServices()
{
    delete m_services.mediaWatcher;
    delete m_services.appDataUpgrade;
    delete m_services.repoSwitch;
    delete m_services.serverSession;
    delete m_services.pageObject;
    m_services = WindowServices();
}

void ProgramServices::buildDuties()
{
    m_duties.progress = new ProgressLine;
    m_duties.tray = new TrayIcon;
    m_duties.tray->followFirstPage(m_window->webView());
}

// The task engine's and the pages' progress reach the status bar.
void ProgramServices::wireProgressLine()
{
    MainWindow *window = m_window;
    ProgressLine *progress = m_duties.progress;
    QObject::connect(window->pageCaller(), &QTCallJS::updateprogress, progress, &ProgressLine::report);
    QObject::connect(window->orb(), &Orb::progressReported, progress, &ProgressLine::report);
    QObject::connect(window->pageCaller(), &QTCallJS::downloadProgress, progress, &ProgressLine::reportDownload);
    QObject::connect(window->orb(), &Orb::downloadReported, progress, &ProgressLine::reportDownload);
    QObject::connect(progress, &ProgressLine::lineChanged, window, &MainWindow::showProgressLine);
    QObject::connect(progress, &ProgressLine::taskButtonTextChanged, window, &MainWindow::showTaskButtonText);
}

// The tray shows the upgrade hint; its menu and clicks act on the window.
void ProgramServices::wireTray()
{
    MainWindow *window = m_window;
    TrayIcon *tray = m_duties.tray;
    QObject::connect(window, &MainWindow::s_changeIcon, tray, &TrayIcon::showUpgradeHint);
    QTCallJS *pageCaller = window->pageCaller();
    QObject::connect(tray, &TrayIcon::hintShown, pageCaller, [pageCaller] { pageCaller->checkSoftwareStatus(); });
    QObject::connect(tray, &TrayIcon::settingsRequested, window, &MainWindow::userSettingTrayClicked);
    QObject::connect(tray, &TrayIcon::hideRequested, window, &QWidget::hide);
    QObject::connect(tray, &TrayIcon::showRequested, window, &QWidget::show);
    QObject::connect(tray, &TrayIcon::quitRequested, window, &QWidget::close);
    QObject::connect(tray, &TrayIcon::clicked, window, &MainWindow::toggleFromTray);
}

void ProgramServices::deleteDuties()
{
    delete m_duties.tray;
    delete m_duties.progress;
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
