#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "app/Globals.h"
#include "app/HelperCalls.h"
#include "bridge/QTCallJS.h"
#include "ui/ProgramResources.h"
#include "ui/UserSettingsFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <cstdlib>

namespace {

const int kNarrowWidth = 780;
const int kNarrowHeight = 550;
const int kWideWidth = 919;
const int kWideHeight = 660;
const int kWideDesktop = 1024;
const int kMaxUserNameLength = 8;

}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_form(new Ui::MainWindow)
{
    registerProgramResources();
    bFglrxMachine = biosModelNeedsFglrxRule();
    if (!UserSettingsFile::readSwitches())
        std::exit(0); // the settings file is delivered with the program and must exist

    m_form->setupUi(this);
    m_form->centralWidget->setObjectName(QStringLiteral("mainwindow_widget"));
    m_form->updateCountShowButton->hide();
    m_form->huanying->hide();
    m_form->tuichu->hide();

    setupWebView();
    buildStatusBar();
    loadStyleSheet();
    connectSignals();
    m_pageScriptCaller.setWebView(m_form->webView);
    createPageCaller();
    m_appDirUrl = QUrl::fromLocalFile(programDir()).toString();
    runInitScript();
}

MainWindow::~MainWindow()
{
    // The web view outlives the form object and may still report a load
    // while it is torn down; nothing of this window may answer it then.
    disconnect(m_form->webView, nullptr, this, nullptr);
    disconnect(m_form->webView->page()->mainFrame(), nullptr, this, nullptr);
    emit stop();
    delete m_pageCaller;
    delete m_form;
}

void MainWindow::createPageCaller()
{
    // The small task window's view joins when that window exists.
    m_pageCaller = new QTCallJS(m_form->webView, nullptr);
    connect(m_pageCaller, &QTCallJS::hideAPTTask_small, this, &MainWindow::hideAPTTask_dialog);
    connect(m_pageCaller, &QTCallJS::showAPTTask_page, this, &MainWindow::showAPTTask_window);
    connect(m_pageCaller, &QTCallJS::changeStatus, this, &MainWindow::changeStatus);
}

void MainWindow::setupWebView()
{
    QWebView *view = m_form->webView;
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setAcceptDrops(false);
    QWebSettings *settings = view->settings();
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    // Developer switch: right-click "Inspect" opens the web inspector on the pages.
    if (qEnvironmentVariableIntValue("SWCENTER_WEB_INSPECTOR") == 1) {
        settings->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
        view->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = m_form->statusBar;
    auto *versionLabel = new QLabel(QStringLiteral("当前版本："), bar);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    auto *versionValue = new QLabel(QStringLiteral("1.5.6i"), bar);
    versionValue->setObjectName(QStringLiteral("versionvalue"));
    m_progressLabel = new QLabel(bar);
    m_progressLabel->setObjectName(QStringLiteral("progressbar"));
    m_progressLabel->setMaximumWidth(400);
    m_progressLabel->hide();
    bar->addWidget(versionLabel);
    bar->addWidget(versionValue);
    bar->addWidget(m_progressLabel);

    m_statusImage = new QPushButton(bar);
    m_statusImage->setObjectName(QStringLiteral("statusimage"));
    m_statusImage->setFocusPolicy(Qt::NoFocus);
    m_statusImage->setIcon(QIcon(QStringLiteral(":/img/offline.png")));
    m_statusLabel = new QLabel(QStringLiteral("断网"), bar);
    m_statusLabel->setObjectName(QStringLiteral("statuslabel"));
    m_softsourceBox = new QComboBox(bar);
    m_softsourceBox->setObjectName(QStringLiteral("softsourceBox"));
    m_softsourceBox->hide();
    auto *spaceLabel = new QLabel(bar);
    spaceLabel->setObjectName(QStringLiteral("spacelabel"));
    m_aptTaskButton = new QPushButton(QStringLiteral("任务管理"), bar);
    m_aptTaskButton->setObjectName(QStringLiteral("aptTask_button"));
    m_aptTaskButton->setToolTip(QStringLiteral("查看任务详情"));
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
    connect(this, &MainWindow::updateCountButtonShow, this, &MainWindow::updateCountShowButtonShow);
    connect(this, &MainWindow::updateCountButtonHide, this, &MainWindow::updateCountShowButtonHide);
    QWebView *view = m_form->webView;
    connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &MainWindow::addOrbToJs);
    connect(view, &QWebView::loadFinished, this, &MainWindow::loadFinished);
    connect(view, &QWebView::loadProgress, this, &MainWindow::webview_progress);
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
        qDebug() << "isEmitOnKeyword == true";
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

QString MainWindow::userId() const
{
    return m_userId;
}

QString MainWindow::userName() const
{
    return m_userName;
}

QSize MainWindow::normalSize() const
{
    return QSize(m_normalWidth, m_normalHeight);
}

void MainWindow::addOrbToJs()
{
    m_form->webView->page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("Orb"), this);
}

void MainWindow::webview_progress(int progress)
{
    m_loadProgress = progress;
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

void MainWindow::setMenutoSuoyou()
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

// ---- connection status --------------------------------------------------

void MainWindow::changeStatus(qint8 status)
{
    // The repository source box, once it has entries, decides the status.
    // Its entries arrive with the repository sources.
    if (status == 0) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/online.png")));
        m_statusLabel->setText(QStringLiteral("联网"));
    } else if (status == 1) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/local.png")));
        m_statusLabel->setText(QStringLiteral("本地源"));
    } else if (status == -1) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/offline.png")));
        m_statusLabel->setText(QStringLiteral("断网"));
    }
    if (m_form->updateCountShowButton->text().toInt() > 0)
        m_form->updateCountShowButton->setVisible(status != -1);
    if (status != offlineState) {
        offlineState = status;
        on_suoyou_clicked();
    }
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
    loadServerPage(QStringLiteral("/touserinfo.action?userId=") + m_userId);
    hideAPTTask_dialog();
}

void MainWindow::on_tuichu_clicked()
{
    on_denglu_clicked();
    showLoggedIn(false);
    m_userId.clear(); // the user name stays until the next login
    hideAPTTask_dialog();
}

void MainWindow::loginSuccess(const QString &userID, const QString &userName, const QString &accessToken,
                              const QString &reflashToken)
{
    Q_UNUSED(accessToken)
    Q_UNUSED(reflashToken)
    showLoggedIn(true);
    QString shown = userName;
    if (shown.size() > kMaxUserNameLength)
        shown = shown.left(kMaxUserNameLength) + QStringLiteral("...");
    m_form->huanying->setText(QStringLiteral("欢迎您 ") + shown);
    m_form->huanying->setToolTip(userName);
    m_userId = userID;
    m_userName = userName;
    m_form->suoyou->click();
}

// ---- small task window --------------------------------------------------

void MainWindow::aptTask_dialog_clicked()
{
    if (!m_smallTaskWindow)
        return;
    m_smallTaskWindow->move(width() - m_smallTaskWindow->width(),
                            height() - m_smallTaskWindow->height() - m_form->statusBar->height());
    m_smallTaskWindow->setVisible(!m_smallTaskWindow->isVisible());
}

void MainWindow::hideAPTTask_dialog()
{
    if (m_smallTaskWindow)
        m_smallTaskWindow->hide();
}

void MainWindow::showAPTTask_window()
{
    hideAPTTask_dialog();
}

void MainWindow::jsHideAptTaskDialog()
{
    hideAPTTask_dialog();
}

// ---- closing ------------------------------------------------------------

int MainWindow::taskCount() const
{
    return 0; // no package tasks can be queued yet
}

bool MainWindow::on_close_clicked()
{
    if (taskCount() == 0) {
        QApplication::exit(0);
        return true;
    }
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

void MainWindow::layoutHeader(int w)
{
    Ui::MainWindow &f = *m_form;
    f.close->move(w - 30, -1);
    f.max->move(w - 53, -1);
    f.small->move(w - 76, -1);
    f.about->move(w - 99, 0);
    f.zhuce->move(w - 144, -1);
    f.tuichu->move(w - 144, 0);
    f.l->move(w - 154, 2);
    f.denglu->move(w - 194, 0);
    f.huanying->move(w - 274, 3);
    f.keyword->move(w - 206, 35);
    const int rowWidth = f.suoyou->width() + f.shengji->width() + f.xiezai->width();
    f.suoyou->move((w - rowWidth) / 2, 2);
    f.shengji->move(f.suoyou->x() + f.suoyou->width(), 2);
    f.xiezai->move(f.shengji->x() + f.shengji->width(), 2);
    f.updateCountShowButton->move(f.shengji->x() + 50, 5);
}

void MainWindow::updateMaxButtonState()
{
    const bool told = width() > m_normalWidth || height() > m_normalHeight;
    if (m_form->max->property("told").toBool() != told || !m_form->max->property("told").isValid()) {
        m_form->max->setProperty("told", told);
        setStyleSheet(m_styleSheet);
    }
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    adaptToDesktopWidth();
    layoutHeader(width());
    if (m_smallTaskWindow)
        m_smallTaskWindow->move(width() - m_smallTaskWindow->width(),
                                height() - m_smallTaskWindow->height() - m_form->statusBar->height());
    updateMaxButtonState();
    QMainWindow::paintEvent(event);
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
        m_form->max->setToolTip(QStringLiteral("最大化"));
    } else {
        showMaximized();
        m_form->max->setProperty("told", true);
        m_form->max->setToolTip(QStringLiteral("还原"));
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
