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
#include "ui/FeedbackDialog.h"
#include "ui/FirstPaintGate.h"
#include "ui/ProgramResources.h"
#include "ui/QMyEdit.h"
#include "ui/QPopButton.h"
#include "ui/UiLog.h"
#include "ui/WebMemoryPolicy.h"
#include "ui/aptTaskDialog.h"
#include "ui/warningDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextDocument>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

const int kNarrowWidth = 780;
const int kNarrowHeight = 550;
const int kWideWidth = 919;
const int kWideHeight = 660;
const int kWideDesktop = 1024;
// The upgrade counter's bubble: the form's width, and the style's padding.
const int kBadgeMinWidth = 26;
const int kBadgePadding = 4;
const int kMaxUserNameLength = 8;

}

MainWindow::MainWindow(const WindowServices &services, QWidget *parent)
    : QMainWindow(parent)
    , m_form(new Ui::MainWindow)
    , m_services(services)
{
    registerProgramResources();

    m_form->setupUi(this);
    m_form->centralWidget->setObjectName(QStringLiteral("mainwindow_widget"));
    m_form->updateCountShowButton->hide();
    m_form->huanying->hide();
    m_form->tuichu->hide();
    createTitleBarLayout();
    watchDesktopWidth();

    setupWebView();
    buildStatusBar();
    loadStyleSheet();
    connectSignals();
    m_pageScriptCaller.setWebView(m_form->webView);
    createPageCaller();
    createOrb();
    createSmallTaskWindow();
    createTaskList();
    createCommentMenu();
    // Whoever runs the installed-state watch holds its first runs until
    // this gate opens: the first page is on screen.
    m_firstPaintGate = new FirstPaintGate(m_form->webView, FirstPaintGate::kFallbackMs, this);
    createFeedbackDialog();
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
    delete m_pageCaller;
    delete m_form;
}

void MainWindow::createPageCaller()
{
    // The small task window's view joins when that window exists.
    m_pageCaller = new QTCallJS(m_form->webView, nullptr);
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
    parts.appDirUrl = QUrl::fromLocalFile(programDir()).toString();
    m_pageObjects = new PageObjects(parts, m_form->webView->page()->mainFrame());
    connect(this, &MainWindow::uploadOfflineComment, orb(), &Orb::connectServer);
}

void MainWindow::createTaskList()
{
    m_taskCountButton = new QPushButton(m_form->statusBar);
    m_taskCountButton->setObjectName(QStringLiteral("taskCountButton"));
    m_taskCountButton->setToolTip(tr("进行中的任务"));
    m_taskCountButton->setFocusPolicy(Qt::NoFocus);
    m_taskCountButton->setCursor(Qt::PointingHandCursor);
    m_taskCountButton->hide();
    connect(m_taskCountButton, &QPushButton::clicked, this, &MainWindow::aptTask_dialog_clicked);
    m_form->statusBar->addPermanentWidget(m_taskCountButton);

    auto *listPage = new TaskListPage(m_form->webView->page()->mainFrame(), &m_pageScriptCaller, this);
    listPage->follow(&orb()->taskManager());
    connect(&orb()->taskManager(), &TaskManager::countChanged, this, &MainWindow::showTaskCount);
}

void MainWindow::showTaskCount(int count)
{
    m_taskCountButton->setText(QString::number(count));
    m_taskCountButton->setVisible(count > 0);
}

void MainWindow::setupWebView()
{
    QWebView *view = m_form->webView;
    DataFileAccessManager::install(view->page());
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

void MainWindow::buildStatusBar()
{
    addVersionAndProgress(m_form->statusBar);
    addConnectionAndTaskButton(m_form->statusBar);
}

// Left: the version, then the progress line.
void MainWindow::addVersionAndProgress(QStatusBar *bar)
{
    auto *versionLabel = new QLabel(tr("当前版本："), bar);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    auto *versionValue = new QLabel(QStringLiteral("1.5.6i"), bar);
    versionValue->setObjectName(QStringLiteral("versionvalue"));
    m_progressLabel = new QLabel(bar);
    m_progressLabel->setObjectName(QStringLiteral("progressbar"));
    // Progress lines carry package titles and the worker's text.
    m_progressLabel->setTextFormat(Qt::PlainText);
    m_progressLabel->setMaximumWidth(400);
    m_progressLabel->hide();
    bar->addWidget(versionLabel);
    bar->addWidget(versionValue);
    bar->addWidget(m_progressLabel);
}

// Right: the connection state, the source box and the task button.
void MainWindow::addConnectionAndTaskButton(QStatusBar *bar)
{
    m_statusImage = new QPushButton(bar);
    m_statusImage->setObjectName(QStringLiteral("statusimage"));
    m_statusImage->setFocusPolicy(Qt::NoFocus);
    m_statusImage->setIcon(QIcon(QStringLiteral(":/img/offline.png")));
    m_statusLabel = new QLabel(tr("断网"), bar);
    m_statusLabel->setObjectName(QStringLiteral("statuslabel"));
    m_softsourceBox = new QComboBox(bar);
    m_softsourceBox->setObjectName(QStringLiteral("softsourceBox"));
    m_softsourceBox->hide();
    auto *spaceLabel = new QLabel(bar);
    spaceLabel->setObjectName(QStringLiteral("spacelabel"));
    m_aptTaskButton = new QPushButton(tr("任务管理"), bar);
    m_aptTaskButton->setObjectName(QStringLiteral("aptTask_button"));
    m_aptTaskButton->setToolTip(tr("查看任务详情"));
    m_aptTaskButton->setFocusPolicy(Qt::NoFocus);
    m_aptTaskButton->setCursor(Qt::PointingHandCursor);
    connect(m_aptTaskButton, &QPushButton::clicked, this, &MainWindow::aptTask_dialog_clicked);
    bar->addPermanentWidget(m_statusImage);
    bar->addPermanentWidget(m_statusLabel);
    bar->addPermanentWidget(m_softsourceBox);
    bar->addPermanentWidget(spaceLabel);
    bar->addPermanentWidget(m_aptTaskButton);
}

void MainWindow::loadStyleSheet()
{
    QFile file(QStringLiteral(":/qss/style.qss"));
    if (file.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(file.readAll());
    setStyleSheet(m_styleSheet);
}

void MainWindow::connectSignals()
{
    QWebView *view = m_form->webView;
    connect(view, &QWebView::loadFinished, this, &MainWindow::loadFinished);
    connect(view, &QWebView::urlChanged, this, &MainWindow::urlChanged);
}

// ---- pending keyword and desktop search ---------------------------------

void MainWindow::setPendingKeyword(const QString &keyword)
{
    m_keyword = keyword;
}

QString MainWindow::pendingKeyword() const
{
    return m_keyword;
}

void MainWindow::setEmitOnKeyword(bool on)
{
    m_isEmitOnKeyword = on;
}

bool MainWindow::emitOnKeyword() const
{
    return m_isEmitOnKeyword;
}

void MainWindow::searchFromDesktop(const QString &keyword)
{
    hide();
    // A window minimised to the tray would come back still minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show(); // hiding and showing again brings the window to the front
    m_isEmitOnKeyword = true;
    m_keyword = keyword;
    on_suoyou_clicked();
}

void MainWindow::loadFinished(bool ok)
{
    // A notice page that cannot load itself (a damaged program directory)
    // would otherwise be loaded again and again.
    if (!ok && !isNoticePage(m_form->webView->page()->mainFrame()->requestedUrl()))
        loadLocalPage(QStringLiteral("error.html"));
    if (m_isEmitOnKeyword) {
        qCDebug(uiLog) << "isEmitOnKeyword == true";
        m_form->keyword->setText(m_keyword);
        on_keyword_returnPressed();
        m_isEmitOnKeyword = false;
    }
}

void MainWindow::on_keyword_returnPressed()
{
    m_pageScriptCaller.searchSoftwares(m_form->keyword->text());
    hideAPTTask_dialog();
}

bool MainWindow::isNoticePage(const QUrl &url)
{
    const QString path = url.path();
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
    return m_pageObjects->orb();
}

JSCallQT *MainWindow::pageObject() const
{
    return m_services.pageObject;
}

QSize MainWindow::normalSize() const
{
    return QSize(m_normalWidth, m_normalHeight);
}

bool MainWindow::isTrustedPageUrl(const QUrl &url)
{
    return PageTrust::isProgramPage(url);
}

// ---- navigation ---------------------------------------------------------

void MainWindow::loadLocalPage(const QString &page)
{
    m_form->webView->load(QUrl::fromLocalFile(QStringLiteral("%1/html/%2").arg(programDir(), page)));
}

void MainWindow::loadServerPage(const QString &path)
{
    m_form->webView->load(QUrl(serverBaseUrl + path));
}

void MainWindow::selectNavigation(const QString &selectedButton)
{
    for (QPushButton *button : {static_cast<QPushButton *>(m_form->suoyou),
                                static_cast<QPushButton *>(m_form->shengji),
                                static_cast<QPushButton *>(m_form->xiezai)})
        button->setProperty("selected", button->objectName() == selectedButton);
    // Property selectors are evaluated only when a style sheet is applied.
    setStyleSheet(m_styleSheet);
}

void MainWindow::deselectNavigation()
{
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
    selectNavigation(QStringLiteral("suoyou"));
}

// ---- offline page guard -------------------------------------------------

void MainWindow::urlChanged(const QUrl &url)
{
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
    if (status == 0) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/online.png")));
        m_statusLabel->setText(tr("联网"));
    } else if (status == 1) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/local.png")));
        m_statusLabel->setText(tr("本地源"));
    } else if (status == -1) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/offline.png")));
        m_statusLabel->setText(tr("断网"));
    }
    showNoSourceHint(status);
}

void MainWindow::showNoSourceHint(qint8 status)
{
    // Offline from the start with no medium the state never changes, so no
    // page would come: the home page comes now and says why it is empty.
    const QUrl shown = m_form->webView->url();
    if (status == ConnectionState::Offline && (shown.isEmpty() || shown.toString() == QLatin1String("about:blank")))
        on_suoyou_clicked();
}

void MainWindow::showStatusMessage(const QString &text)
{
    m_form->statusBar->showMessage(text, 10000);
}

void MainWindow::showUpgradeCount(const QString &text)
{
    // The bubble grows with its text (its image is stretched), so three
    // digits show whole inside the upgrade button.
    QPushButton *badge = m_form->updateCountShowButton;
    badge->setText(text);
    QFont bold = badge->font();
    bold.setBold(true);
    const int textWidth = QFontMetrics(bold).horizontalAdvance(text);
    badge->resize(qMax(kBadgeMinWidth, textWidth + 2 * kBadgePadding + 2), badge->height());
}

void MainWindow::setUpgradeBadgeVisible(bool visible)
{
    m_form->updateCountShowButton->setVisible(visible);
}

void MainWindow::updateCountShowButtonShow()
{
    m_form->updateCountShowButton->show();
}

void MainWindow::updateCountShowButtonHide()
{
    m_form->updateCountShowButton->hide();
}

// ---- login widgets ------------------------------------------------------

void MainWindow::showLoggedIn(bool loggedIn)
{
    m_form->denglu->setVisible(!loggedIn);
    m_form->zhuce->setVisible(!loggedIn);
    m_form->l->setVisible(!loggedIn);
    m_form->huanying->setVisible(loggedIn);
    m_form->tuichu->setVisible(loggedIn);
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
    loadServerPage(QStringLiteral("/touserinfo.action?userId=") + orb()->userId());
    hideAPTTask_dialog();
}

void MainWindow::on_tuichu_clicked()
{
    on_denglu_clicked();
    showLoggedIn(false);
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
    showLoggedIn(true);
    QString shown = userName;
    if (shown.size() > kMaxUserNameLength)
        shown = shown.left(kMaxUserNameLength) + QStringLiteral("...");
    m_form->huanying->setText(tr("欢迎您 %1").arg(shown));
    // The name comes from the server's login page: a tooltip would take
    // markup in it as rich text.
    m_form->huanying->setToolTip(plainToolTip(userName));
    m_form->suoyou->click();
}

// ---- small task window --------------------------------------------------

void MainWindow::aptTask_dialog_clicked()
{
    if (!m_smallTaskWindow)
        return;
    placeSmallTaskWindow();
    m_smallTaskWindow->setVisible(!m_smallTaskWindow->isVisible());
}

// Bottom-right corner of the window, just above the status bar.
void MainWindow::placeSmallTaskWindow()
{
    if (m_smallTaskWindow)
        m_smallTaskWindow->move(width() - m_smallTaskWindow->width(),
                                height() - m_smallTaskWindow->height() - m_form->statusBar->height());
}

void MainWindow::hideAPTTask_dialog()
{
    if (m_smallTaskWindow)
        m_smallTaskWindow->hide();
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
    for (const TaskInfo *task : orb()->taskManager().taskList().tasks())
        waiting += task->started ? 0 : 1;
    return m_services.pageObject->taskManager()->taskCount() + waiting;
}

bool MainWindow::on_close_clicked()
{
    const int tasks = taskCount();
    if (tasks == 0) {
        QApplication::exit(0);
        return true;
    }
    // One question at a time: a second close while it asks brings it forward.
    if (!m_warningDialog) {
        m_warningDialog = new warningDialog(this);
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
    event->accept();
}

// ---- window geometry ----------------------------------------------------

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        hideAPTTask_dialog();
        m_dragging = true;
        m_dragOffset = event->globalPos() - pos();
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton && m_dragging) {
        // An implausible offset (a press seen before the window was placed)
        // would throw the window off screen; keep the previous one then.
        if (qAbs(m_dragOffset.x()) <= 3999 && qAbs(m_dragOffset.y()) <= 3999)
            m_moveOffset = m_dragOffset;
        move(event->globalPos() - m_moveOffset);
    }
    QMainWindow::mouseMoveEvent(event);
}

// The desktop's width decides the normal size; it is checked when the window
// is shown and whenever the primary screen or its geometry changes.
void MainWindow::watchDesktopWidth()
{
    auto followScreen = [this](QScreen *screen) {
        if (screen)
            connect(screen, &QScreen::geometryChanged, this, &MainWindow::adaptToDesktopWidth);
    };
    followScreen(QGuiApplication::primaryScreen());
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this, followScreen](QScreen *screen) {
        followScreen(screen);
        adaptToDesktopWidth();
    });
}

void MainWindow::adaptToDesktopWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int desktopWidth = screen ? screen->geometry().width() : kWideDesktop;
    if (desktopWidth != m_lastDesktopWidth) {
        m_lastDesktopWidth = desktopWidth;
        if (desktopWidth >= kWideDesktop) {
            m_normalWidth = kWideWidth;
            m_normalHeight = kWideHeight;
        } else {
            m_normalWidth = kNarrowWidth;
            m_normalHeight = kNarrowHeight;
        }
        resize(m_normalWidth, m_normalHeight);
    }
    if (width() < kNarrowWidth)
        resize(kNarrowWidth, kNarrowHeight);
}

// Positions in the header for a window of width W: the window buttons, the
// settings menu, the login group and the keyword box at fixed distances
// from the right edge, the menu entries centred, the counter on "shengji".
void MainWindow::createTitleBarLayout()
{
    Ui::MainWindow &f = *m_form;
    m_titleBar.pinToRightEdge(f.close, 30, -1);
    m_titleBar.pinToRightEdge(f.max, 53, -1);
    m_titleBar.pinToRightEdge(f.small, 76, -1);
    m_titleBar.pinToRightEdge(f.about, 99, 0);
    m_titleBar.pinToRightEdge(f.zhuce, 144, -1);
    m_titleBar.pinToRightEdge(f.tuichu, 144, 0);
    m_titleBar.pinToRightEdge(f.l, 154, 2);
    m_titleBar.pinToRightEdge(f.denglu, 194, 0);
    m_titleBar.pinToRightEdge(f.huanying, 274, 3);
    m_titleBar.pinToRightEdge(f.keyword, 206, 35);
    m_titleBar.setCentredRow({f.suoyou, f.shengji, f.xiezai}, 2);
    m_titleBar.followAnchor(f.updateCountShowButton, f.shengji, 50, 5);
}

void MainWindow::updateMaxButtonState()
{
    const bool told = width() > m_normalWidth || height() > m_normalHeight;
    if (m_form->max->property("told").toBool() != told || !m_form->max->property("told").isValid()) {
        m_form->max->setProperty("told", told);
        setStyleSheet(m_styleSheet);
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_titleBar.apply(width());
    placeSmallTaskWindow();
    updateMaxButtonState();
}

void MainWindow::showEvent(QShowEvent *event)
{
    adaptToDesktopWidth();
    QMainWindow::showEvent(event);
}

void MainWindow::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->geometry();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
}

void MainWindow::on_max_clicked()
{
    if (m_form->max->property("told").toBool()) {
        showNormal();
        resize(m_normalWidth, m_normalHeight);
        m_form->max->setProperty("told", false);
        centreOnScreen();
        m_form->max->setToolTip(tr("最大化"));
    } else {
        showMaximized();
        m_form->max->setProperty("told", true);
        m_form->max->setToolTip(tr("还原"));
    }
    setStyleSheet(m_styleSheet);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized) {
            hide(); // minimising sends the window to the tray
        } else if (windowState() & Qt::WindowMaximized) {
            m_form->max->click();
            event->ignore();
            return;
        }
    }
    QMainWindow::changeEvent(event);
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

QComboBox *MainWindow::sourceCombo() const
{
    return m_softsourceBox;
}

QPopButton *MainWindow::menuButton() const
{
    return qobject_cast<QPopButton *>(m_form->about);
}

aptTaskDialog *MainWindow::smallTaskWindow() const
{
    return m_smallTaskWindow;
}

FeedbackDialog *MainWindow::feedbackDialog() const
{
    return m_feedbackDialog;
}

FirstPaintGate *MainWindow::firstPaintGate() const
{
    return m_firstPaintGate;
}

void MainWindow::showProgressLine(const QString &shown, const QString &whole, bool visible)
{
    m_progressLabel->setVisible(visible);
    m_progressLabel->setToolTip(plainToolTip(whole));
    m_progressLabel->setText(shown);
}

void MainWindow::showTaskButtonText(const QString &text)
{
    m_aptTaskButton->setText(text);
}

void MainWindow::toggleFromTray()
{
    if (isVisible()) {
        hide();
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    activateWindow();
    emit shownFromTray();
}

// ---- the small task window and the feedback dialog ----------------------

void MainWindow::createSmallTaskWindow()
{
    m_smallTaskWindow = new aptTaskDialog(this);
    m_pageCaller->setWebViews(m_form->webView, m_smallTaskWindow->webView());
    m_pageCaller->setTaskScriptRunner([window = QPointer<aptTaskDialog>(m_smallTaskWindow)](const QString &script) {
        if (window)
            window->runPageScript(script);
    });
    m_smallTaskWindow->hide();
    m_smallTaskWindow->setJSCallQT(m_services.pageObject);
}

void MainWindow::createFeedbackDialog()
{
    m_feedbackDialog = new FeedbackDialog(this);
    m_feedbackDialog->setModal(true);
    m_feedbackDialog->setJSCallQT(m_services.pageObject);
    m_feedbackDialog->setOrb(orb());
    m_feedbackDialog->hide();
    connect(menuButton()->feedbackAction(), &QAction::triggered, this, &MainWindow::feedback_clicked);
}

void MainWindow::feedback_clicked()
{
    m_feedbackDialog->setModal(true);
    m_feedbackDialog->move((width() - m_feedbackDialog->width()) / 2, (height() - m_feedbackDialog->height()) / 2);
    m_feedbackDialog->webView()->load(QUrl::fromLocalFile(programDir() + QStringLiteral("/html/feedback.html")));
    m_feedbackDialog->show();
}

void MainWindow::closeFeedbackDialog()
{
    m_feedbackDialog->hide();
}

// ---- the comment box's clipboard menu ------------------------------------

void MainWindow::createCommentMenu()
{
    // Only the edit's menu is used; the edit itself is never shown.
    m_commentEdit = new QMyEdit(this);
    m_commentEdit->hide();
    const QList<QAction *> actions = m_commentEdit->menu()->actions();
    for (QAction *action : actions)
        disconnect(action, &QAction::triggered, nullptr, nullptr);
    if (actions.size() >= 3) {
        connect(actions[0], &QAction::triggered, orb(), &Orb::commentCopy);
        connect(actions[1], &QAction::triggered, orb(), &Orb::commentPaste);
        connect(actions[2], &QAction::triggered, orb(), &Orb::commentCut);
    }
}

void MainWindow::popCommentMenu()
{
    m_commentEdit->menu()->popup(QCursor::pos());
}

QWebView *MainWindow::commentMenuPage() const
{
    // The feedback dialog is modal inside the window: while it shows, only
    // its page can have asked for the menu.
    if (m_feedbackDialog && m_feedbackDialog->isVisible())
        return m_feedbackDialog->webView();
    return m_form->webView;
}
