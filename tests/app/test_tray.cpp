// The tray icon on a real X server with a real tray host (trayer): when it
// appears, how it follows the upgrade state, what a click does and what its
// menu entries do.
#include "TempProgramDir.h"
#include "XvfbDisplay.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "ui/MainWindow.h"
#include "tasks/ProgressLine.h"
#include "ui/TrayIcon.h"
#include "ui/UserSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

const int kWaitMs = 30000;

QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool sameIcon(const QIcon &shown, const QString &resource)
{
    return imageOf(shown) == imageOf(QIcon(resource));
}

// Counts the page's calls of its function `name` from now on (the page's
// own function still runs).
void countCalls(QWebView *view, const QString &name)
{
    view->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("window.__count = 0; (function () { var own = window['%1'];"
                       " window['%1'] = function () { window.__count++;"
                       " if (typeof own === 'function') return own.apply(this, arguments); }; })();")
            .arg(name));
}

int countedCalls(QWebView *view)
{
    return view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.__count")).toInt();
}

bool waitForPage(QWebView *view, const QString &fileName)
{
    return QTest::qWaitFor(
        [&] {
            return view->url().fileName() == fileName
                && view->page()->mainFrame()->evaluateJavaScript("document.readyState").toString() == "complete";
        },
        kWaitMs);
}

} // namespace

class TestTray final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noIconWhileNoPageLoads();
    void offlineWithoutSourceTheHintBringsTheIcon();
    void firstPageLoadShowsTheIcon();
    void iconComesSixSecondsAfterALoadThatNeverEnds();
    void iconAndToolTipFollowTheUpgradeState();
    void clickOnTheIconHidesAndShowsTheWindow();
    void activationWithUpgradesOpensTheUpgradeList();
    void otherActivationsDoNothing();
    void menuEntriesAct();

private:
    void holdConnectivityVerdict();
    void createWindow();
    void showFirstPage();

    QProcess m_trayHost;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

// The tray host sits at the bottom of the screen, where the window (at the
// top-left, above every other window without a window manager) leaves it
// free for clicks.
void TestTray::initTestCase()
{
    m_trayHost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_trayHost.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                                "--width", "200", "--height", "24"});
    QVERIFY2(m_trayHost.waitForStarted(), "trayer is missing (tools/install-deps.sh)");
    QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kWaitMs));
}

void TestTray::cleanupTestCase()
{
    m_trayHost.terminate();
    m_trayHost.waitForFinished(5000);
}

void TestTray::init()
{
    m_store = std::make_unique<StoreFixture>();
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    setProgramDir(m_dir->path());
    offlineState = -1;
}

void TestTray::cleanup()
{
    m_world.reset();
    m_window = nullptr;
    m_dir.reset();
    m_store.reset();
    setProgramDir(QString());
    offlineState = -1;
    qunsetenv("SWCENTER_DEMO_STATUS");
}

void TestTray::createWindow()
{
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    QVERIFY(m_world->show());
    QVERIFY(m_world->waitForFirstCheck(kWaitMs));
}

void TestTray::showFirstPage()
{
    createWindow();
    m_world->duties().sources->changeStatus(0); // connected: the home page loads
    QVERIFY(waitForPage(m_window->webView(), QStringLiteral("home.html")));
    QVERIFY(m_world->duties().tray->icon());
}

void TestTray::holdConnectivityVerdict()
{
    // The status set by hand keeps the connectivity watch off: no verdict
    // comes, so nothing loads a page (offline, the verdict loads the home
    // page with its no-source hint).
    qputenv("SWCENTER_DEMO_STATUS", "by hand");
}

void TestTray::noIconWhileNoPageLoads()
{
    holdConnectivityVerdict();
    createWindow();
    QTest::qWait(500);
    QVERIFY(!m_world->duties().tray->icon());
}

void TestTray::offlineWithoutSourceTheHintBringsTheIcon()
{
    // No probe host answers and no medium is in: the offline verdict loads
    // the home page, which says why it is empty, and the icon comes with it.
    createWindow();
    QVERIFY(waitForPage(m_window->webView(), QStringLiteral("home.html")));
    QVERIFY(QTest::qWaitFor([&] { return m_world->duties().tray->icon() != nullptr; }, kWaitMs));
    QVERIFY(m_world->duties().tray->icon()->isVisible());
}

void TestTray::firstPageLoadShowsTheIcon()
{
    showFirstPage();
    QSystemTrayIcon *tray = m_world->duties().tray->icon();
    QVERIFY(tray->isVisible());
    QVERIFY(sameIcon(tray->icon(), ":/img/systemtray.png"));
    // Embedded by the tray host: it has a place on the screen.
    QVERIFY(QTest::qWaitFor([&] { return !tray->geometry().isEmpty(); }, kWaitMs));
    // Later loads do not make another one.
    m_world->duties().sources->changeStatus(1);
    QVERIFY(waitForPage(m_window->webView(), QStringLiteral("home.html")));
    QCOMPARE(m_world->duties().tray->icon(), tray);
}

void TestTray::iconComesSixSecondsAfterALoadThatNeverEnds()
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    holdConnectivityVerdict();
    createWindow();
    QSignalSpy finished(m_window->webView(), &QWebView::loadFinished);
    m_window->webView()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(silent.serverPort())));
    QTest::qWait(2000);
    QVERIFY(!m_world->duties().tray->icon());
    QVERIFY(QTest::qWaitFor([&] { return m_world->duties().tray->icon() != nullptr; }, kWaitMs));
    QCOMPARE(finished.count(), 0);
    QVERIFY(m_world->duties().tray->icon()->isVisible());
    m_window->webView()->stop();
}

void TestTray::iconAndToolTipFollowTheUpgradeState()
{
    showFirstPage();
    QSystemTrayIcon *tray = m_world->duties().tray->icon();
    countCalls(m_window->webView(), "_checkSoftwareStatus");
    const int checksBefore = countedCalls(m_window->webView());
    m_world->duties().badge->changedUpgradeSoftwaresNumber(false);
    QVERIFY(sameIcon(tray->icon(), ":/img/systemtray_update.png"));
    QCOMPARE(tray->toolTip(), QStringLiteral("存在可升级软件"));
    QCOMPARE(countedCalls(m_window->webView()), checksBefore + 1);

    m_world->duties().badge->changedUpgradeSoftwaresNumber(true);
    QVERIFY(sameIcon(tray->icon(), ":/img/systemtray.png"));
    QVERIFY(tray->toolTip() != QStringLiteral("存在可升级软件"));
    QCOMPARE(countedCalls(m_window->webView()), checksBefore + 2);
}

void TestTray::clickOnTheIconHidesAndShowsTheWindow()
{
    showFirstPage();
    QSystemTrayIcon *tray = m_world->duties().tray->icon();
    QVERIFY(QTest::qWaitFor([&] { return !tray->geometry().isEmpty(); }, kWaitMs));
    // The icon's own X window, embedded in the tray host; xdotool finds its
    // place on the screen.
    QWidget *iconWindow = nullptr;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            iconWindow = widget;
    }
    QVERIFY(iconWindow);
    const QString windowId = QString::number(iconWindow->winId());
    auto click = [&] {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {"mousemove", "--window", windowId, "5", "5", "click", "1"});
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    };
    QList<int> activations;
    connect(tray, &QSystemTrayIcon::activated, this, [&](QSystemTrayIcon::ActivationReason reason) {
        activations << int(reason);
    });
    QVERIFY(m_window->isVisible());
    QVERIFY(click());
    QVERIFY(QTest::qWaitFor([&] { return !m_window->isVisible(); }, kWaitMs));
    QCOMPARE(activations.first(), int(QSystemTrayIcon::Trigger));
    // Wait out the double-click time so the next click is a click of its own.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QVERIFY(click());
    QVERIFY(QTest::qWaitFor([&] { return m_window->isVisible(); }, kWaitMs));
}

void TestTray::activationWithUpgradesOpensTheUpgradeList()
{
    showFirstPage();
    QSystemTrayIcon *tray = m_world->duties().tray->icon();
    m_world->duties().badge->changedUpgradeSoftwaresNumber(false);
    QVERIFY(m_world->duties().badge->hasUpgrades());
    m_window->hide();
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(m_window->isVisible());
    QVERIFY(waitForPage(m_window->webView(), QStringLiteral("list_upgradesoftwares.html")));
    QVERIFY(!m_world->duties().badge->hasUpgrades());
    QVERIFY(sameIcon(tray->icon(), ":/img/systemtray.png"));

    // Without upgrades the shown page stays.
    m_window->hide();
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(m_window->isVisible());
    QTest::qWait(300);
    QCOMPARE(m_window->webView()->url().fileName(), QStringLiteral("list_upgradesoftwares.html"));
}

void TestTray::otherActivationsDoNothing()
{
    showFirstPage();
    QSystemTrayIcon *tray = m_world->duties().tray->icon();
    for (QSystemTrayIcon::ActivationReason reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        emit tray->activated(reason);
        QVERIFY(m_window->isVisible());
    }
    m_window->hide();
    emit tray->activated(QSystemTrayIcon::Context);
    QVERIFY(!m_window->isVisible());
}

void TestTray::menuEntriesAct()
{
    showFirstPage();
    QMenu *menu = m_world->duties().tray->icon()->contextMenu();
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QStringList texts;
    for (QAction *action : actions)
        texts << action->text();
    QCOMPARE(texts, (QStringList{"设置(&S)", "最小化(&M)", "显示(&V)", "退出(&Q)"}));

    actions.at(1)->trigger();
    QVERIFY(!m_window->isVisible());
    actions.at(2)->trigger();
    QVERIFY(m_window->isVisible());

    actions.at(0)->trigger();
    UserSettings *settings = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<UserSettings *>(top); found && found->isVisible())
            settings = found;
    }
    QVERIFY(settings);
    QVERIFY(settings->isModal());
    delete settings;

    // Quitting with no tasks ends the event loop with 0.
    QEventLoop loop;
    QTimer::singleShot(0, m_window, [&] { actions.at(3)->trigger(); });
    QTimer::singleShot(kWaitMs, &loop, [&] { loop.exit(7); });
    QCOMPARE(loop.exec(), 0);
}

SWC_XVFB_TEST_MAIN(TestTray, 1024, 768)
#include "test_tray.moc"
