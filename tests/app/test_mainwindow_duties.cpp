// The main window's background duties on the offscreen platform: progress
// line, download text, upgrade counter, packages changed from a terminal,
// the periodic check, the fly-to-task animation, and quitting while the
// background threads run.
#include "ShownText.h"
#include "TempProgramDir.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "store/SoftwareDao.h"
#include "tasks/TerminalPkgActionMonitor.h"
#include "ui/FlightPlan.h"
#include "ui/MainWindow.h"
#include "tasks/ProgressLine.h"
#include "ui/TrayIcon.h"
#include "bridge/Orb.h"
#include "tasks/PeriodicCheck.h"
#include "ui/aptTaskDialog.h"
#include "bridge/JSCallQT.h"
#include "bridge/QTCallJS.h"
#include "tasks/APTTaskManager.h"
#include "ui/ErrorDialog.h"
#include "ui/FeedbackDialog.h"
#include "ui/QPopButton.h"
#include "ui/UserSettings.h"
#include "ui/aboutDialog.h"
#include "ui/updateLogDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QMenu>
#include <QPointer>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {
// Upper bound for every wait in this class (signals, page loads, thread results, icon flights), in
// milliseconds: 30 seconds. The bound only decides when a wait gives up, so a large value slows
// only failing runs.
const int kWaitMs = 30000;
}

// Every test shares the one window built in initTestCase, so badge counts, store rows and dialogs
// carry over from test to test. That is why most tests first put the counter or store into a known
// state, and why init resets only offlineState.
class TestMainWindowDuties final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void progressLine_data();
    void progressLine();
    void downloadText_data();
    void downloadText();
    void pageCallerSignalsReachTheStatusBar();
    void counterFollowsUpdateCountShow_data();
    void counterFollowsUpdateCountShow();
    void ignoringTheLastUpgradeHidesTheCounter();
    void aNewUpgradeShowsTheCounterOnlyWhenConnected_data();
    void aNewUpgradeShowsTheCounterOnlyWhenConnected();
    void terminalInstallRecordsCataloguePackages();
    void terminalRemovalDropsTheRecord();
    void periodicCheckReconcilesAndCountsOffTheGuiThread();
    void periodicCheckRunsAgainAfterItsInterval();
    void flightPlan_data();
    void flightPlan();
    void oneIconFliesPerTick();
    void smallTaskWindowSitsAboveTheTaskButton();
    void smallTaskWindowPageReachesThePageObject();
    void brokenDependenciesOpenTheErrorDialog();
    void menuEntriesOpenTheirDialogs_data();
    void menuEntriesOpenTheirDialogs();
    void feedbackOpensCentredWithItsPage();
    void destroyingWhileThreadsRunIsClean();

private:
    // Found by object name, although it is a QLabel. Renaming the widget in the window makes this
    // return null and the tests that dereference it fail.
    QLabel *progressLabel() const { return m_window->findChild<QLabel *>("progressbar"); }
    // The upgrade counter button, also found by object name.
    QPushButton *counter() const { return m_window->findChild<QPushButton *>("updateCountShowButton"); }
    void runCheckNow();

    // The members are built in this order and torn down in reverse in cleanupTestCase, so the
    // window goes before the temporary directory and the store it was built over.
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    // Owned by m_world and never deleted here; it is nulled together with m_world.
    MainWindow *m_window = nullptr;
};

// One window for the whole class: each construction reads the package cache
// twice (terminal monitor, periodic check), about a second each.
void TestMainWindowDuties::initTestCase()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // initTestCase writes this placeholder under the program directory for oneIconFliesPerTick.
    // That test checks only the path in the icon's style sheet, so the content need not be an
    // image.
    QVERIFY(m_dir->writeFile("data/images/swc-with-icon/icon", "not really a picture"));
    // Set before the window is built, so its data/ and html/ paths resolve inside the temporary
    // directory.
    setProgramDir(m_dir->path());
    // -1 is the state the "offline" row uses. It is set before the window exists, so the first
    // check runs with the counter hidden.
    offlineState = -1;
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    QVERIFY(m_world->show());
    // The first check runs at once; let its result land first.
    QVERIFY(m_world->waitForFirstCheck(kWaitMs));
}

void TestMainWindowDuties::cleanupTestCase()
{
    // The window and its threads go first, then the directory and the store; the globals are then
    // reset so nothing points at the removed directory.
    m_world.reset();
    m_window = nullptr;
    m_dir.reset();
    m_store.reset();
    setProgramDir(QString());
    offlineState = -1;
}

void TestMainWindowDuties::init()
{
    // Each test starts offline; tests that need a connected state set 0 or 1 themselves.
    offlineState = -1;
}

void TestMainWindowDuties::runCheckNow()
{
    // The window announces each result it has applied.
    QSignalSpy applied(m_world->duties().checkResult, &PeriodicCheckResult::checkAutoUpdate);
    m_window->periodicCheck()->runNow();
    QVERIFY(applied.wait(kWaitMs));
}

void TestMainWindowDuties::progressLine_data()
{
    // Per row: the reported text and status, the label text expected afterwards, and whether the
    // label should be visible.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("visible");
    // 59 copies of one wide character plus '!' make exactly 60 QChars. The limit counts
    // characters, not bytes, so this row must stay whole.
    const QString sixty = QString(59, QChar(0x6587)) + QLatin1Char('!');
    const QString sixtyOne = QString(61, QLatin1Char('a'));
    QTest::newRow("60 characters whole") << sixty << 16 << sixty << true;
    // 61 characters are cut to the first 56 with "..." appended, 59 characters in all. The tooltip
    // still holds all 61.
    QTest::newRow("61 characters cut") << sixtyOne << 16 << QString(56, QLatin1Char('a')) + "..." << true;
    // Status -1 and 16 leave the label visible; 0 and 17 hide it, yet the text is still replaced.
    QTest::newRow("status -1 shows") << "正在安装" << -1 << "正在安装" << true;
    QTest::newRow("status 17 hides") << "完成" << 17 << "完成" << false;
    QTest::newRow("status 0 hides") << "x" << 0 << "x" << false;
    // Package titles and the worker's text: shown as they are.
    QTest::newRow("markup") << "<b>bold</b> & <i>x</i>" << 16 << "<b>bold</b> & <i>x</i>" << true;
    QTest::newRow("a link") << "<a href='http://x/'>x</a>" << 16 << "<a href='http://x/'>x</a>" << true;
}

void TestMainWindowDuties::progressLine()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, shown);
    QFETCH(bool, visible);
    // Each row starts from a visible label with other text. A hiding row therefore proves the
    // label was hidden, and every row proves the text was replaced.
    m_world->duties().progress->report(QStringLiteral("before"), 16);
    m_world->duties().progress->report(text, status);
    QCOMPARE(progressLabel()->text(), shown);
    QCOMPARE(ShownText::ofLabel(*progressLabel()), shown);
    // The tooltip always carries the full reported text, cut or not.
    QCOMPARE(ShownText::ofToolTip(progressLabel()->toolTip()), text);
    QCOMPARE(progressLabel()->isVisible(), visible);
}

void TestMainWindowDuties::downloadText_data()
{
    // rate is a percentage string and speed is free text; the "done" row passes "100" with "no"
    // and expects the plain caption back.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("downloading") << "45" << "120KB/s" << QStringLiteral("1款软件正在下载：45% 速度：120KB/s");
    QTest::newRow("done") << "100" << "no" << QStringLiteral("任务管理");
}

void TestMainWindowDuties::downloadText()
{
    QFETCH(QString, rate);
    QFETCH(QString, speed);
    QFETCH(QString, text);
    // Primes the button with a running download, so the "done" row has to restore the caption
    // rather than leave it unchanged.
    m_world->duties().progress->reportDownload(QStringLiteral("1"), QStringLiteral("1KB/s"));
    m_world->duties().progress->reportDownload(rate, speed);
    QCOMPARE(m_window->findChild<QPushButton *>("aptTask_button")->text(), text);
}

void TestMainWindowDuties::pageCallerSignalsReachTheStatusBar()
{
    QTCallJS *caller = m_window->pageCaller();
    // The signals are emitted directly, as the page bridge would emit them. The checks follow with
    // no event-loop turn, so the window's slots for these signals must run synchronously on the
    // GUI thread.
    emit caller->updateprogress(QStringLiteral("正在下载 swc-app"), 16);
    QCOMPARE(progressLabel()->text(), QStringLiteral("正在下载 swc-app"));
    QVERIFY(progressLabel()->isVisible());
    emit caller->downloadProgress(QStringLiteral("12"), QStringLiteral("3KB/s"));
    QCOMPARE(m_window->findChild<QPushButton *>("aptTask_button")->text(), QStringLiteral("1款软件正在下载：12% 速度：3KB/s"));
    // 6 shows the counter with that number; 0 then hides it.
    emit caller->upgradeCountShow(6);
    QCOMPARE(counter()->text(), QStringLiteral("6"));
    QVERIFY(counter()->isVisible());
    emit caller->upgradeCountShow(0);
    QVERIFY(!counter()->isVisible());
}

void TestMainWindowDuties::counterFollowsUpdateCountShow_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::newRow("five") << 5 << "5" << true;
    QTest::newRow("zero hides") << 0 << "0" << false;
    // A negative count leaves the earlier text "4" and the visibility as they were.
    QTest::newRow("negative changes nothing") << -3 << "4" << true;
}

void TestMainWindowDuties::counterFollowsUpdateCountShow()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    // A known previous value of 4 is what the negative row must leave untouched.
    m_world->duties().badge->updateCountShow(4);
    m_world->duties().badge->updateCountShow(count);
    QCOMPARE(counter()->text(), text);
    QCOMPARE(counter()->isVisible(), visible);
}

void TestMainWindowDuties::ignoringTheLastUpgradeHidesTheCounter()
{
    // Online, so a visibility change cannot come from the offline rule.
    offlineState = 0;
    m_world->duties().badge->updateCountShow(1);
    // The spy starts after the count is set, so only the emission from the change is counted.
    QSignalSpy icon(m_world->duties().badge, &UpgradeBadge::s_changeIcon);
    // true takes one upgrade away: 1 becomes 0, the counter hides, and s_changeIcon fires once
    // with false.
    m_world->duties().badge->changedUpgradeSoftwaresNumber(true);
    QCOMPARE(counter()->text(), QStringLiteral("0"));
    QVERIFY(!counter()->isVisible());
    QCOMPARE(icon.count(), 1);
    QCOMPARE(icon.at(0).at(0).toBool(), false);
    QVERIFY(!m_world->duties().badge->hasUpgrades());
}

void TestMainWindowDuties::aNewUpgradeShowsTheCounterOnlyWhenConnected_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("visible");
    // 0 (online) and 1 (local repository) show the counter. -1 (offline) keeps it hidden, although
    // the count still becomes 1 and hasUpgrades is true.
    QTest::newRow("online") << 0 << true;
    QTest::newRow("local repository") << 1 << true;
    QTest::newRow("offline") << -1 << false;
}

void TestMainWindowDuties::aNewUpgradeShowsTheCounterOnlyWhenConnected()
{
    QFETCH(int, state);
    QFETCH(bool, visible);
    offlineState = qint16(state);
    // Starting from 0, changedUpgradeSoftwaresNumber(false) adds one upgrade, so every row expects
    // "1".
    m_world->duties().badge->updateCountShow(0);
    QSignalSpy icon(m_world->duties().badge, &UpgradeBadge::s_changeIcon);
    m_world->duties().badge->changedUpgradeSoftwaresNumber(false);
    QCOMPARE(counter()->text(), QStringLiteral("1"));
    QCOMPARE(counter()->isVisible(), visible);
    QCOMPARE(icon.count(), 1);
    QCOMPARE(icon.at(0).at(0).toBool(), true);
    QVERIFY(m_world->duties().badge->hasUpgrades());
}

void TestMainWindowDuties::terminalInstallRecordsCataloguePackages()
{
    QWebView *view = m_window->webView();
    // The software list page is loaded first so that a reload caused by the install can be
    // observed.
    view->load(QUrl::fromLocalFile(m_dir->filePath("html/view_software.html")));
    QVERIFY(QTest::qWaitFor([&] { return view->url().fileName() == "view_software.html"
                                         && view->page()->mainFrame()->evaluateJavaScript("document.readyState")
                                                == "complete"; }, kWaitMs));
    // Made after the page has finished loading, so only loads started by the install are counted.
    QSignalSpy reloads(view, &QWebView::loadStarted);
    QVERIFY(m_store->addCatalogueEntry("swc-known", {{"id", 4711}, {"title", "Known"}, {"cversion", "2.5-1"},
                                                      {"cmd", "/usr/bin/known"}, {"categoryId", 9}}));
    // Called directly on the GUI thread, as if the terminal monitor had seen the package
    // installed.
    m_world->duties().terminal->terminalInstallPkgSlot(QStringLiteral("swc-known"));
    const SoftwareModel row = SoftwareDao().findByPackageName(QStringLiteral("swc-known"));
    QCOMPARE(row.packageName, QStringLiteral("swc-known"));
    QCOMPARE(row.softwareId, qint64(4711));
    QCOMPARE(row.title, QStringLiteral("Known"));
    QCOMPARE(row.cv, QStringLiteral("2.5-1"));
    // The catalogue version fills both cv and nv.
    QCOMPARE(row.nv, QStringLiteral("2.5-1"));
    // The catalogue's command is never taken: the command comes from the
    // package's own installed desktop entry, and this package has none.
    QCOMPARE(row.cmd, QString());
    QCOMPARE(row.categoryId, qint64(9));
    QCOMPARE(row.status, qint16(3));
    QCOMPARE(row.record, qint16(1));
    QCOMPARE(row.ignored, qint16(0));
    // Both times are set to positive values when the record is made.
    QVERIFY(row.installedTime > 0);
    QVERIFY(row.lastUsedTime > 0);

    // Reported again: still one record. Not in the catalogue: none.
    // The new record shows: the page reloads once.
    QVERIFY(QTest::qWaitFor([&] { return reloads.count() == 1; }, kWaitMs));
    // Counted after the first record, so a second record for the same name would show up as a
    // larger count.
    const int rows = SoftwareDao().listAll().size();
    m_world->duties().terminal->terminalInstallPkgSlot(QStringLiteral("swc-known"));
    m_world->duties().terminal->terminalInstallPkgSlot(QStringLiteral("swc-unknown"));
    QCOMPARE(SoftwareDao().listAll().size(), rows);
    QVERIFY(SoftwareDao().findByPackageName(QStringLiteral("swc-unknown")).packageName.isEmpty());
    // Nothing recorded, nothing to show: the page the user looks at stays.
    QTest::qWait(300);
    QCOMPARE(reloads.count(), 1);
}

void TestMainWindowDuties::terminalRemovalDropsTheRecord()
{
    SoftwareDao store;
    // Two installed rows are added; swc-old stays behind so the store keeps at least one
    // upgradable row after swc-gone goes.
    QVERIFY(store.insert(StoreFixture::installedRow("swc-gone", 3)));
    QVERIFY(store.insert(StoreFixture::installedRow("swc-old", 7)));
    // Online, so the counter may show; 0 on the counter means any shown number must come from the
    // removal.
    offlineState = 0;
    m_world->duties().badge->updateCountShow(0);
    const int rows = store.listAll().size();
    const int upgradable = store.countUpgradable();
    QVERIFY(upgradable >= 1);
    m_world->duties().terminal->terminalRemovePkgSlot(QStringLiteral("swc-gone"));
    QVERIFY(store.findByPackageName(QStringLiteral("swc-gone")).packageName.isEmpty());
    QCOMPARE(store.listAll().size(), rows - 1);
    // The count is read before the record goes.
    QCOMPARE(counter()->text(), QString::number(upgradable));
    QVERIFY(counter()->isVisible());

    // A name without a record changes nothing, not even the counter.
    m_world->duties().badge->updateCountShow(5);
    m_world->duties().terminal->terminalRemovePkgSlot(QStringLiteral("swc-never"));
    QCOMPARE(store.listAll().size(), rows - 1);
    QCOMPARE(counter()->text(), QStringLiteral("5"));
    // Removes the row this test left, so later tests see the store as it was apart from swc-gone.
    QVERIFY(store.deleteByPackageName(QStringLiteral("swc-old")));
}

void TestMainWindowDuties::periodicCheckReconcilesAndCountsOffTheGuiThread()
{
    // The check reconciles the records with this machine's packages: a
    // record of a package that is not installed goes.
    SoftwareDao store;
    QVERIFY(store.insert(StoreFixture::installedRow("swc-not-installed", 7)));
    offlineState = 0;
    m_world->duties().badge->updateCountShow(0);
    // Runs one check and waits until the window has applied its result.
    runCheckNow();
    QVERIFY(store.findByPackageName(QStringLiteral("swc-not-installed")).packageName.isEmpty());
    // Rows for packages that are installed survive the reconciliation.
    QVERIFY(!store.listAll().isEmpty());
    const int upgradable = store.countUpgradable();
    // The badge and the counter mirror the store's own count after the check.
    QCOMPARE(m_world->duties().badge->hasUpgrades(), upgradable > 0);
    QCOMPARE(counter()->isVisible(), upgradable > 0);
    if (upgradable > 0)
        QCOMPARE(counter()->text(), QString::number(upgradable));
    // The check runs on its own thread, and that thread is still running after a result, so it is
    // kept between runs.
    QVERIFY(m_window->periodicCheck()->checkThread() != QThread::currentThread());
    QVERIFY(m_window->periodicCheck()->checkThread()->isRunning());
}

void TestMainWindowDuties::periodicCheckRunsAgainAfterItsInterval()
{
    QList<QThread *> threads;
    QMutex threadsMutex;
    // The lambda runs on the check thread while the test reads the list afterwards, hence the
    // mutex. The second argument is the interval; at 20, three runs come quickly.
    PeriodicCheck check(
        [&] {
            QMutexLocker lock(&threadsMutex);
            threads << QThread::currentThread();
        },
        20);
    // Nothing runs before start().
    QCOMPARE(check.runCount(), 0);
    check.start();
    QVERIFY(QTest::qWaitFor([&] { return check.runCount() >= 3; }, kWaitMs));
    // stop() leaves the thread finished, and 100 ms later no further run has happened.
    check.stop();
    QVERIFY(check.checkThread()->isFinished());
    const int runs = check.runCount();
    QTest::qWait(100);
    QCOMPARE(check.runCount(), runs);
    QMutexLocker lock(&threadsMutex);
    // Every run reports the same thread: one worker is reused rather than a thread per run.
    for (QThread *thread : qAsConst(threads))
        QCOMPARE(thread, check.checkThread());
}

void TestMainWindowDuties::flightPlan_data()
{
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<QRect>("start");
    QTest::addColumn<int>("durationMs");
    // Window client area at (100, 50), 780x550; the flight ends at (730, 515).
    QTest::newRow("ordinary") << QPoint(500, 300) << QRect(400, 250, 30, 30) << 500;
    // Click x 821 is 721 in the client, and the start is held at 720 (780 - 60); the 60 px row
    // lands exactly on 720.
    QTest::newRow("59 px from the right edge") << QPoint(100 + 780 - 59, 300) << QRect(720, 250, 30, 30) << 500;
    QTest::newRow("60 px from the right edge") << QPoint(100 + 780 - 60, 300) << QRect(720, 250, 30, 30) << 500;
    // This click lies 360 px left of and 480 px above the client's bottom-right corner, 600 px in
    // a straight line, and the flight takes 600 ms. The ordinary row, about 484 px away, takes 500
    // ms.
    QTest::newRow("far: 600 px") << QPoint(100 + 780 - 360, 50 + 550 - 480) << QRect(420, 70, 30, 30) << 600;
    // A click far outside the client keeps its negative start (-700, -400), and the duration is
    // 1000 ms.
    QTest::newRow("longer than 999 px") << QPoint(100 - 700, 50 - 400) << QRect(-700, -400, 30, 30) << 1000;
}

void TestMainWindowDuties::flightPlan()
{
    QFETCH(QPoint, click);
    QFETCH(QRect, start);
    QFETCH(int, durationMs);
    const FlightPlan plan = FlightPlan::plan(click, QRect(100, 50, 780, 550));
    QCOMPARE(plan.start, start);
    QCOMPARE(plan.end, QRect(730, 515, 30, 30));
    QCOMPARE(plan.durationMs, durationMs);
}

void TestMainWindowDuties::oneIconFliesPerTick()
{
    // geometry() of the top-level window is its client area, the same rectangle the flight plan is
    // given.
    const QRect client = m_window->geometry();
    m_window->orb()->putSoftInfToList(QStringLiteral("swc-with-icon"), client.x() + 100, client.y() + 100);
    m_window->orb()->putSoftInfToList(QStringLiteral("swc-without-icon"), client.x() + 200, client.y() + 100);
    // Two entries are queued; the list drops below two once the first icon takes off.
    QVERIFY(QTest::qWaitFor([&] { return m_world->duties().flights->flyList().size() < 2; }, kWaitMs));
    QList<QPushButton *> icons = m_window->findChildren<QPushButton *>("flyingIcon");
    QVERIFY(!icons.isEmpty());
    QPushButton *first = icons.first();
    // The first icon's image comes from the placeholder file written in initTestCase, under the
    // program directory.
    QCOMPARE(first->styleSheet(),
             QStringLiteral("image: url(%1/data/images/swc-with-icon/icon)").arg(m_dir->path()));
    QVERIFY(!first->isEnabled());
    QVERIFY(first->isFlat());
    auto *animation = first->findChild<QPropertyAnimation *>();
    QVERIFY(animation);
    QCOMPARE(animation->propertyName(), QByteArray("geometry"));
    // The start is relative to the window: the click was made at client origin plus (100, 100).
    QCOMPARE(animation->startValue().toRect(), QRect(100, 100, 30, 30));
    // The same end offsets as in flightPlan: 50 px from the right edge and 35 px from the bottom.
    QCOMPARE(animation->endValue().toRect(), QRect(client.width() - 50, client.height() - 35, 30, 30));
    QCOMPARE(animation->duration(), FlightPlan::plan(QPoint(client.x() + 100, client.y() + 100), client).durationMs);

    // One entry leaves the list per tick until it is empty.
    QVERIFY(QTest::qWaitFor([&] { return m_world->duties().flights->flyList().isEmpty(); }, kWaitMs));
    // Each icon removes itself once it has landed.
    QVERIFY(QTest::qWaitFor([&] { return m_window->findChildren<QPushButton *>("flyingIcon").isEmpty(); },
                            kWaitMs));
}

void TestMainWindowDuties::smallTaskWindowSitsAboveTheTaskButton()
{
    // A child of the main window, hidden until the task button is clicked.
    aptTaskDialog *tasks = m_window->smallTaskWindow();
    QVERIFY(tasks);
    QCOMPARE(tasks->parentWidget(), m_window);
    QVERIFY(!tasks->isVisible());
    QPushButton *taskButton = m_window->findChild<QPushButton *>("aptTask_button");
    QTest::mouseClick(taskButton, Qt::LeftButton);
    QVERIFY(tasks->isVisible());
    const int statusBarHeight = m_window->findChild<QStatusBar *>("statusBar")->height();
    // Placed at the right edge, with its bottom just above the status bar: x = W - w, y = H - h -
    // status bar height.
    QCOMPARE(tasks->pos(), QPoint(m_window->width() - tasks->width(),
                                  m_window->height() - tasks->height() - statusBarHeight));
    // A second click on the same button hides the window again.
    QTest::mouseClick(taskButton, Qt::LeftButton);
    QVERIFY(!tasks->isVisible());
}

void TestMainWindowDuties::smallTaskWindowPageReachesThePageObject()
{
    // The window makes its page when it is first opened.
    QPushButton *taskButton = m_window->findChild<QPushButton *>("aptTask_button");
    // An earlier test may already have opened the window. If not, two clicks create the page and
    // leave the window hidden, as it was.
    if (!m_window->smallTaskWindow()->hasPage()) {
        QTest::mouseClick(taskButton, Qt::LeftButton);
        QTest::mouseClick(taskButton, Qt::LeftButton);
    }
    QVERIFY(m_window->smallTaskWindow()->hasPage());
    QWebView *view = m_window->smallTaskWindow()->webView();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return view->url().fileName() == QLatin1String("list_apttasks_small.html")
                && view->page()->mainFrame()->evaluateJavaScript("document.readyState").toString() == "complete";
        },
        kWaitMs));
    // The page sees the QT object with listAPTTasks, and the page caller's taskView is this same
    // view.
    QCOMPARE(view->page()->mainFrame()->evaluateJavaScript("typeof QT.listAPTTasks").toString(),
             QStringLiteral("function"));
    QCOMPARE(m_window->pageCaller()->taskView(), view);
}

// Returns the first visible top-level widget of type Dialog, or null when none is visible.
// qobject_cast needs Dialog to carry Q_OBJECT.
template <typename Dialog> static Dialog *shownTopLevel()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<Dialog *>(top); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void TestMainWindowDuties::brokenDependenciesOpenTheErrorDialog()
{
    // Ensures that the dialog found afterwards was opened by this signal.
    QVERIFY(!shownTopLevel<ErrorDialog>());
    // The dialog shows during the emit, since it is looked up with no wait.
    emit m_window->pageObject()->taskManager()->cacheBroken();
    ErrorDialog *error = shownTopLevel<ErrorDialog>();
    QVERIFY(error);
    QVERIFY(error->isModal());
    // Deleted so that later scans of the top-level widgets do not find it.
    delete error;
}

void TestMainWindowDuties::menuEntriesOpenTheirDialogs_data()
{
    QTest::addColumn<int>("entry");
    // entry is the action's position in the menu. Reordering the menu breaks this mapping and the
    // type lookup below.
    QTest::newRow("about") << 0;
    QTest::newRow("settings") << 1;
    QTest::newRow("update log") << 2;
}

void TestMainWindowDuties::menuEntriesOpenTheirDialogs()
{
    QFETCH(int, entry);
    auto *menuButton = m_window->findChild<QPopButton *>("about");
    // The action is triggered directly; the menu is never popped up.
    menuButton->menu()->actions().at(entry)->trigger();
    QDialog *dialog = nullptr;
    if (entry == 0)
        dialog = shownTopLevel<aboutDialog>();
    else if (entry == 1)
        dialog = shownTopLevel<UserSettings>();
    else
        dialog = shownTopLevel<updateLogDialog>();
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    // Each dialog is a modal top-level window with no parent.
    QVERIFY(!dialog->parentWidget());
    if (auto *about = qobject_cast<aboutDialog *>(dialog)) {
        // The version check runs on a thread of its own and reports back.
        QSignalSpy checked(about, &aboutDialog::versionChecked);
        // Waiting here means the dialog is closed only after the check has reported.
        QVERIFY(checked.wait(kWaitMs));
    }
    // Each deletes itself once closed.
    QPointer<QDialog> guard = dialog;
    dialog->close();
    QTRY_VERIFY(guard.isNull());
}

void TestMainWindowDuties::feedbackOpensCentredWithItsPage()
{
    auto *menuButton = m_window->findChild<QPopButton *>("about");
    menuButton->feedbackAction()->trigger();
    FeedbackDialog *feedback = m_window->feedbackDialog();
    QVERIFY(feedback->isVisible());
    QVERIFY(feedback->isModal());
    // Centred in the window: ((W - w) / 2, (H - h) / 2).
    QCOMPARE(feedback->pos(), QPoint((m_window->width() - feedback->width()) / 2,
                                     (m_window->height() - feedback->height()) / 2));
    QWebView *view = feedback->webView();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return view->url().fileName() == QLatin1String("feedback.html")
                && view->page()->mainFrame()->evaluateJavaScript("document.readyState").toString() == "complete";
        },
        kWaitMs));
    // The feedback page sees both the Orb and the QT objects.
    QCOMPARE(view->page()->mainFrame()->evaluateJavaScript("typeof Orb.closeFeedback + ' ' + typeof QT.listAPTTasks")
                 .toString(),
             QStringLiteral("function function"));
    // Closing from the page hides the dialog synchronously; the check follows with no wait.
    view->page()->mainFrame()->evaluateJavaScript("Orb.closeFeedback()");
    QVERIFY(!feedback->isVisible());
}

void TestMainWindowDuties::destroyingWhileThreadsRunIsClean()
{
    // Both threads are busy right after construction: the monitor reads the
    // package cache, the check counts the store. Destruction must stop them.
    for (int round = 0; round < 3; ++round) {
        auto world = std::make_unique<WindowWorld>();
        MainWindow *window = world->window();
        // Right after construction, the terminal monitor thread is already running.
        QVERIFY(window->terminalMonitor()->isRunning());
        QThread *checkThread = window->periodicCheck()->checkThread();
        QVERIFY(checkThread->isRunning());
        QTest::qWait(round * 150);
        // Destroys the window while its threads are busy; the test passes if this returns without
        // hanging or crashing.
        world.reset();
    }
}

// QTEST_MAIN creates the application object and runs every private slot in order.
QTEST_MAIN(TestMainWindowDuties)
#include "test_mainwindow_duties.moc"
