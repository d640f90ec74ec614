/*
 * Builds the main window around one web view. The constructor sets up the form, geometry and login
 * helpers and configures the view, then creates the status display, keyword box, page caller, page
 * objects with the Orb, small windows and task list in that order. Navigation buttons load local
 * HTML pages and mark themselves through a style property, while the login buttons load server
 * pages. The view's load and URL signals drive the error-page fallback, the pending keyword search
 * and the offline guard. Closing exits at once when no task remains, and otherwise shows a single
 * warning dialog.
 */
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "bridge/Orb.h"
#include "bridge/PageObjects.h"
#include "bridge/PageTrust.h"
#include "bridge/QTCallJS.h"
#include "bridge/TaskListPage.h"
#include "net/ServerSession.h"
#include "repo/ConnectionState.h"
#include "tasks/APTTaskManager.h"
#include "tasks/InstalledStateWatch.h"
#include "tasks/TaskInfo.h"
#include "ui/DataFileAccessManager.h"
#include "ui/FirstPaintGate.h"
#include "ui/KeywordBox.h"
#include "ui/LoginBar.h"
#include "ui/ProgramResources.h"
#include "ui/QPopButton.h"
#include "ui/SmallWindows.h"
#include "ui/StatusDisplay.h"
#include "ui/WebMemoryPolicy.h"
#include "ui/WindowGeometry.h"
#include "ui/warningDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QTextDocument>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

MainWindow::MainWindow(const WindowServices &services, QWidget *parent)
    : QMainWindow(parent)
    , m_form(new Ui::MainWindow)
    , m_services(services)
{
    registerProgramResources();

    m_form->setupUi(this);
    // Gives the style sheet a name to address the central widget by.
    m_form->centralWidget->setObjectName(QStringLiteral("mainwindow_widget"));
    m_geometry = new WindowGeometry(this, *m_form);
    m_loginBar = new LoginBar(*m_form, this);

    setupWebView();
    m_statusDisplay = new StatusDisplay(m_form->statusBar, m_form->updateCountShowButton);
    loadStyleSheet();
    connectSignals();
    // KeywordBox searches through this caller, so it is given the view before the box exists.
    m_pageScriptCaller.setWebView(m_form->webView);
    m_keywordBox = new KeywordBox(m_form->keyword, &m_pageScriptCaller, this);
    connect(m_keywordBox, &KeywordBox::searched, this, &MainWindow::hideAPTTask_dialog);
    // The order matters here. createOrb hands on m_pageCaller, and createSmallWindows and
    // createTaskList call orb(), which dereferences m_pageObjects. createSmallWindows also uses
    // m_statusDisplay. Moving any of these earlier would use a null pointer.
    createPageCaller();
    createOrb();
    createSmallWindows();
    createTaskList();
    // Whoever runs the installed-state watch holds its first runs until
    // this gate opens: the first page is on screen.
    m_firstPaintGate = new FirstPaintGate(m_form->webView, FirstPaintGate::kFallbackMs, this);
}

MainWindow::~MainWindow()
{
    orb()->waitForLaunches();
    // The web view outlives the form object and may still report a load
    // while it is torn down; nothing of this window may answer it then.
    disconnect(m_form->webView, nullptr, this, nullptr);
    disconnect(m_form->webView->page()->mainFrame(), nullptr, this, nullptr);
    // The pages reach the window through these objects: they go before the
    // window stops being one.
    delete m_pageObjects;
    m_pageObjects = nullptr;
    // Made without a parent, so it is deleted here, after the page objects that were given it.
    delete m_pageCaller;
    // The form goes last, after everything that used its widgets through this window.
    delete m_form;
}

void MainWindow::createPageCaller()
{
    // The small task window's view joins when that window exists.
    m_pageCaller = new QTCallJS(m_form->webView, nullptr);
    // Both page signals end in hiding the small task window.
    connect(m_pageCaller, &QTCallJS::hideAPTTask_small, this, &MainWindow::hideAPTTask_dialog);
    connect(m_pageCaller, &QTCallJS::showAPTTask_page, this, &MainWindow::hideAPTTask_dialog);
}

void MainWindow::createOrb()
{
    Orb::Parts parts;
    parts.window = this;
    parts.pageObject = m_services.pageObject;
    parts.serverSession = m_services.serverSession;
    parts.scripts = &m_pageScriptCaller;
    parts.pageCaller = m_pageCaller;
    // The program directory as a file URL for the pages.
    parts.appDirUrl = QUrl::fromLocalFile(programDir()).toString();
    m_pageObjects = new PageObjects(parts, m_form->webView->page()->mainFrame());
    // uploadOfflineComment is forwarded to Orb::connectServer.
    connect(this, &MainWindow::uploadOfflineComment, orb(), &Orb::connectServer);
}

void MainWindow::createTaskList()
{
    auto *listPage = new TaskListPage(m_form->webView->page()->mainFrame(), &m_pageScriptCaller, this);
    // The list page follows the Orb's task manager, and the count change also updates the status
    // bar.
    listPage->follow(&orb()->taskManager());
    connect(&orb()->taskManager(), &TaskManager::countChanged, m_statusDisplay,
            &StatusDisplay::showTaskCount);
}

void MainWindow::setupWebView()
{
    QWebView *view = m_form->webView;
    DataFileAccessManager::install(view->page());
    // No context menu and no drops by default; the developer switch below brings the menu back.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setAcceptDrops(false);
    QWebSettings *settings = view->settings();
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    WebMemoryPolicy::applyGlobal();
    new WebMemoryPolicy(view);
    // Developer switch: right-click "Inspect" opens the web inspector on the pages.
    if (qEnvironmentVariableIntValue("SWCENTER_WEB_INSPECTOR") == 1) {
        settings->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
        view->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
}

void MainWindow::loadStyleSheet()
{
    QFile file(QStringLiteral(":/qss/style.qss"));
    // If the resource cannot be opened, the window gets an empty style sheet. m_styleSheet is kept
    // so navigation can apply it again.
    if (file.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(file.readAll());
    setStyleSheet(m_styleSheet);
}

void MainWindow::connectSignals()
{
    QWebView *view = m_form->webView;
    // loadFinished uses m_keywordBox, which is created only later in the constructor. The signal
    // arrives through the event loop after construction.
    connect(view, &QWebView::loadFinished, this, &MainWindow::loadFinished);
    connect(view, &QWebView::urlChanged, this, &MainWindow::urlChanged);
}

// ---- pending keyword and desktop search ---------------------------------

void MainWindow::setPendingKeyword(const QString &keyword)
{
    m_keywordBox->setPendingKeyword(keyword);
}

QString MainWindow::pendingKeyword() const
{
    return m_keywordBox->pendingKeyword();
}

void MainWindow::setEmitOnKeyword(bool on)
{
    m_keywordBox->setEmitOnKeyword(on);
}

bool MainWindow::emitOnKeyword() const
{
    return m_keywordBox->emitOnKeyword();
}

void MainWindow::searchFromDesktop(const QString &keyword)
{
    hide();
    // A window minimised to the tray would come back still minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show(); // hiding and showing again brings the window to the front
    // The flag and keyword are set before the home page loads, so that load's loadFinished
    // searches the keyword.
    m_keywordBox->setEmitOnKeyword(true);
    m_keywordBox->setPendingKeyword(keyword);
    on_suoyou_clicked();
}

void MainWindow::loadFinished(bool ok)
{
    // A notice page that cannot load itself (a damaged program directory)
    // would otherwise be loaded again and again.
    if (!ok && !isNoticePage(m_form->webView->page()->mainFrame()->requestedUrl()))
        loadLocalPage(QStringLiteral("error.html"));
    // This also runs after a failed load. A raised flag then drops on the failed page, before
    // error.html arrives.
    m_keywordBox->searchPendingKeyword();
}

void MainWindow::on_keyword_returnPressed()
{
    m_keywordBox->search();
}

bool MainWindow::isNoticePage(const QUrl &url)
{
    const QString path = url.path();
    // Matches on the path's end only. For example, a file URL whose path is
    // <programDir>/html/error.html counts as a notice page.
    return path.endsWith(QLatin1String("/html/error.html")) || path.endsWith(QLatin1String("/html/error_src.html"));
}

// ---- accessors ----------------------------------------------------------

QWebView *MainWindow::webView() const
{
    return m_form->webView;
}

QTCallJS *MainWindow::pageCaller() const
{
    return m_pageCaller;
}

Orb *MainWindow::orb() const
{
    // Valid only between createOrb and the destructor's deletion of the page objects.
    return m_pageObjects->orb();
}

JSCallQT *MainWindow::pageObject() const
{
    return m_services.pageObject;
}

QSize MainWindow::normalSize() const
{
    return m_geometry->normalSize();
}

bool MainWindow::isTrustedPageUrl(const QUrl &url)
{
    // Static, so FeedbackDialog applies the same rule to its own frame.
    return PageTrust::isProgramPage(url);
}

// ---- navigation ---------------------------------------------------------

void MainWindow::loadLocalPage(const QString &page)
{
    // For example, "home.html" becomes a file URL for <programDir>/html/home.html.
    m_form->webView->load(QUrl::fromLocalFile(QStringLiteral("%1/html/%2").arg(programDir(), page)));
}

void MainWindow::loadServerPage(const QString &path)
{
    // The path is appended as given, so it must begin with "/".
    m_form->webView->load(QUrl(serverBaseUrl + path));
}

void MainWindow::selectNavigation(const QString &selectedButton)
{
    // Sets true on the named button and false on the other two; a name matching none leaves all
    // three unmarked.
    for (QPushButton *button : {static_cast<QPushButton *>(m_form->suoyou),
                                static_cast<QPushButton *>(m_form->shengji),
                                static_cast<QPushButton *>(m_form->xiezai)})
        button->setProperty("selected", button->objectName() == selectedButton);
    // Property selectors are evaluated only when a style sheet is applied.
    setStyleSheet(m_styleSheet);
}

void MainWindow::deselectNavigation()
{
    // Used before server pages that no navigation button stands for.
    for (QPushButton *button : {static_cast<QPushButton *>(m_form->suoyou),
                                static_cast<QPushButton *>(m_form->shengji),
                                static_cast<QPushButton *>(m_form->xiezai)})
        button->setProperty("selected", QStringLiteral("false"));
    setStyleSheet(m_styleSheet);
}

void MainWindow::navigateTo(const QString &buttonName, const QString &page)
{
    selectNavigation(buttonName);
    loadLocalPage(page);
    // Every navigation also hides the small task window.
    hideAPTTask_dialog();
}

void MainWindow::on_suoyou_clicked()
{
    navigateTo(QStringLiteral("suoyou"), QStringLiteral("home.html"));
}

void MainWindow::on_shengji_clicked()
{
    navigateTo(QStringLiteral("shengji"), QStringLiteral("list_upgradesoftwares.html"));
}

void MainWindow::on_xiezai_clicked()
{
    navigateTo(QStringLiteral("xiezai"), QStringLiteral("list_removesoftwares.html"));
}

void MainWindow::loadHomePage()
{
    on_suoyou_clicked();
}

void MainWindow::showUpgradeList()
{
    // click() emits clicked, which reaches on_shengji_clicked through the name auto-connection,
    // along with any other receiver of that signal.
    m_form->shengji->click();
}

void MainWindow::showHomePage()
{
    m_form->suoyou->click();
}

void MainWindow::showRemovalPage()
{
    m_form->xiezai->click();
}

void MainWindow::loadPageAddress(const QUrl &address)
{
    m_form->webView->load(address);
}

void MainWindow::markHomeEntry()
{
    // Marks the home button without loading anything.
    selectNavigation(QStringLiteral("suoyou"));
}

// ---- offline page guard -------------------------------------------------

void MainWindow::urlChanged(const QUrl &url)
{
    // The guard acts only while offlineState is -1.
    if (offlineState != -1)
        return;
    const QString text = url.toString();
    const bool worksOffline = text.startsWith(QLatin1String("http://"))
        || text.endsWith(QLatin1String("/error_src.html"))
        || text.contains(QLatin1String("/list_apttasks.html"))
        || text.endsWith(QLatin1String("/list_apttasks_small.html"))
        || text.contains(QLatin1String("/list_removesoftwares.html"))
        || text.contains(QLatin1String("/view_software.html"))
        || text.contains(QLatin1String("/home.html"));
    if (!worksOffline)
        loadLocalPage(QStringLiteral("error_src.html"));
}

// ---- connection status and the upgrade badge --------------------------

void MainWindow::showConnectionStatus(qint8 status)
{
    m_statusDisplay->showConnectionStatus(status);
    showNoSourceHint(status);
}

void MainWindow::showNoSourceHint(qint8 status)
{
    // Offline from the start with no medium the state never changes, so no
    // page would come: the home page comes now and says why it is empty.
    const QUrl shown = m_form->webView->url();
    // Any page already shown, or any other status, leaves the view as it is.
    if (status == ConnectionState::Offline && (shown.isEmpty() || shown.toString() == QLatin1String("about:blank")))
        on_suoyou_clicked();
}

void MainWindow::updateCountShowButtonShow()
{
    m_statusDisplay->setUpgradeBadgeVisible(true);
}

void MainWindow::on_denglu_clicked()
{
    deselectNavigation();
    loadServerPage(QStringLiteral("/user_toLogin.action"));
    hideAPTTask_dialog();
}

void MainWindow::on_zhuce_clicked()
{
    deselectNavigation();
    loadServerPage(QStringLiteral("/user_toChooseRegister.action"));
    hideAPTTask_dialog();
}

void MainWindow::on_huanying_clicked()
{
    deselectNavigation();
    // The query carries the Orb's current user id as text.
    loadServerPage(QStringLiteral("/touserinfo.action?userId=") + orb()->userId());
    hideAPTTask_dialog();
}

void MainWindow::on_tuichu_clicked()
{
    on_denglu_clicked();
    m_loginBar->showLoggedOut();
    // on_denglu_clicked has already loaded the login page.
    orb()->forgetUserId(); // the user name stays until the next login
    hideAPTTask_dialog();
}

QString MainWindow::plainToolTip(const QString &text)
{
    // A tooltip shows rich text whenever the text looks like markup; as
    // HTML made from the plain text it always shows the text itself.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void MainWindow::showLoggedIn(const QString &userName)
{
    m_loginBar->showLoggedIn(userName);
    // Logging in ends on the home page, through the button's click.
    m_form->suoyou->click();
}

// ---- small task window --------------------------------------------------

void MainWindow::hideAPTTask_dialog()
{
    // hideAPTTask_dialog is connected before createSmallWindows runs, so it can fire while
    // m_smallWindows is still null.
    if (m_smallWindows)
        m_smallWindows->hideSmallTaskWindow();
}

void MainWindow::hideSmallTaskWindow()
{
    hideAPTTask_dialog();
}

// ---- closing ------------------------------------------------------------

int MainWindow::taskCount() const
{
    // The engine's queues, and the window's tasks not yet handed to it.
    int waiting = 0;
    // Adds one for each listed task not yet started. Example: an engine count of 2 and three
    // listed tasks, one started, give 4.
    for (const TaskInfo *task : orb()->taskManager().taskList().tasks())
        waiting += task->started ? 0 : 1;
    return m_services.pageObject->taskManager()->taskCount() + waiting;
}

bool MainWindow::on_close_clicked()
{
    const int tasks = taskCount();
    if (tasks == 0) {
        // With nothing pending, the application exits and true reports that closing went ahead.
        QApplication::exit(0);
        return true;
    }
    // One question at a time: a second close while it asks brings it forward.
    if (!m_warningDialog) {
        m_warningDialog = new warningDialog(this);
        // The count is set only when the dialog is created; showing it again keeps that count.
        m_warningDialog->setTaskCount(tasks);
    }
    m_warningDialog->show();
    m_warningDialog->raise();
    return false;
}

void MainWindow::on_small_clicked()
{
    hide();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    on_close_clicked();
    // The event is accepted whichever way on_close_clicked went. Only its no-task branch exits the
    // application here.
    event->accept();
}

// ---- the services the window is built on -------------------------------

ServerSession *MainWindow::serverSession() const
{
    return m_services.serverSession;
}

CommentUploader *MainWindow::commentUploader() const
{
    return m_services.serverSession->commentUploader();
}

NetworkCheck *MainWindow::networkCheck() const
{
    return m_services.networkCheck;
}

AppDataUpgrade *MainWindow::appDataUpgrade() const
{
    return m_services.appDataUpgrade;
}

AptSourceDeviceManage *MainWindow::mediaWatcher() const
{
    return m_services.mediaWatcher;
}

TerminalPkgActionMonitor *MainWindow::terminalMonitor() const
{
    return m_services.installedWatch->terminalMonitor();
}

PeriodicCheck *MainWindow::periodicCheck() const
{
    return m_services.installedWatch->periodicCheck();
}

// ---- the widgets the duties are shown on --------------------------------

StatusDisplay *MainWindow::statusDisplay() const
{
    return m_statusDisplay;
}

QComboBox *MainWindow::sourceCombo() const
{
    return m_statusDisplay->sourceCombo();
}

QPopButton *MainWindow::menuButton() const
{
    // The form's about button, cast to QPopButton; null if it is of another type.
    return qobject_cast<QPopButton *>(m_form->about);
}

aptTaskDialog *MainWindow::smallTaskWindow() const
{
    // Dereferences m_smallWindows, so it is valid only after createSmallWindows.
    return m_smallWindows->smallTaskWindow();
}

FeedbackDialog *MainWindow::feedbackDialog() const
{
    return m_smallWindows->feedbackDialog();
}

FirstPaintGate *MainWindow::firstPaintGate() const
{
    return m_firstPaintGate;
}

void MainWindow::toggleFromTray()
{
    if (isVisible()) {
        hide();
        return;
    }
    // Clearing the minimised bit first makes a window hidden while minimised come back normal.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    activateWindow();
    // Emitted only when the window is shown, not when it is hidden.
    emit shownFromTray();
}

// ---- the small windows ---------------------------------------------------

void MainWindow::createSmallWindows()
{
    SmallWindows::Parts parts;
    parts.window = this;
    parts.statusBar = m_form->statusBar;
    parts.mainView = m_form->webView;
    parts.pageCaller = m_pageCaller;
    parts.pageObject = m_services.pageObject;
    // orb() needs createOrb to have run, and menuButton() is dereferenced at once.
    parts.orb = orb();
    parts.feedbackAction = menuButton()->feedbackAction();
    m_smallWindows = new SmallWindows(parts);
    // The task button toggles the small window, a press on the window hides it, and a resize
    // places it again.
    connect(m_statusDisplay, &StatusDisplay::taskButtonClicked, m_smallWindows, &SmallWindows::toggleSmallTaskWindow);
    connect(m_geometry, &WindowGeometry::pressed, m_smallWindows, &SmallWindows::hideSmallTaskWindow);
    connect(m_geometry, &WindowGeometry::resized, m_smallWindows, &SmallWindows::placeSmallTaskWindow);
}

void MainWindow::closeFeedbackDialog()
{
    m_smallWindows->closeFeedbackDialog();
}

void MainWindow::popCommentMenu()
{
    m_smallWindows->popCommentMenu();
}

QWebView *MainWindow::commentMenuPage() const
{
    return m_smallWindows->commentMenuPage();
}
