// The program's services and the window built on them: nothing runs before
// the window is wired, the services' reports reach the window, and either
// may be torn down first.
#include "StoreFixture.h"
#include "TempProgramDir.h"

#include "app/ProgramServices.h"
#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "net/NetworkCheck.h"
#include "net/ServerSession.h"
#include "repo/AptSourceDeviceManage.h"
#include "tasks/InstalledStateWatch.h"
#include "tasks/UpgradeBadge.h"
#include "tasks/PeriodicCheck.h"
#include "tasks/TerminalPkgActionMonitor.h"
#include "tasks/UpgradeCounter.h"
#include "ui/MainWindow.h"
#include "ui/RepoSourceBox.h"
#include "ui/aboutDialog.h"
#include "repo/SourceConnection.h"
#include "tasks/TerminalChanges.h"

#include <QApplication>

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

class TestProgramServices final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void nothingRunsBeforeTheWindowIsWired();
    void servicesReportToTheWindow();
    void theLastCountShowsBeforeTheCheckEnds_data();
    void theLastCountShowsBeforeTheCheckEnds();
    void theWindowMayGoBeforeItsServices();
    void theDutiesStayQuietWithoutTheWindow();

private:
    static QString statusText(const MainWindow *window);

    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<StoreFixture> m_store;
    // A port nothing listens on: the connectivity watch runs and fails.
    quint16 m_closedPort = 0;
};

void TestProgramServices::initTestCase()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedPort = probe.serverPort();
    probe.close();
    qputenv("SWC_PROBE_HOST", "127.0.0.1");
    qputenv("SWC_PROBE_PORT", QByteArray::number(m_closedPort));
    DeploymentSettings::load(QString()).install();
}

void TestProgramServices::init()
{
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    setProgramDir(m_dir->path());
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    offlineState = 0;
    qunsetenv("SWCENTER_DEMO_STATUS");
}

void TestProgramServices::cleanup()
{
    m_store.reset();
    m_dir.reset();
    setProgramDir(QString());
    offlineState = -1;
}

void TestProgramServices::cleanupTestCase()
{
    qunsetenv("SWC_PROBE_HOST");
    qunsetenv("SWC_PROBE_PORT");
}

QString TestProgramServices::statusText(const MainWindow *window)
{
    return window->findChild<QLabel *>(QStringLiteral("statuslabel"))->text();
}

void TestProgramServices::nothingRunsBeforeTheWindowIsWired()
{
    ProgramServices services;
    const WindowServices &built = services.services();
    QVERIFY(!services.window());
    QVERIFY(built.pageObject && built.serverSession && built.repoSwitch && built.mediaWatcher
            && built.appDataUpgrade);
    // The connectivity watch would report at once, to a window not there.
    QVERIFY(!built.networkCheck->isRunning());
    QVERIFY(!built.installedWatch->terminalMonitor()->isRunning());
    QVERIFY(!built.installedWatch->periodicCheck()->checkThread()->isRunning());

    MainWindow *window = services.openWindow();
    QVERIFY(window);
    QCOMPARE(services.openWindow(), window); // one window per program
    QCOMPARE(window->pageObject(), built.pageObject);
    QCOMPARE(window->serverSession(), built.serverSession);
    QCOMPARE(window->networkCheck(), built.networkCheck);
    QCOMPARE(window->mediaWatcher(), built.mediaWatcher);
    QCOMPARE(window->appDataUpgrade(), built.appDataUpgrade);
    QCOMPARE(window->periodicCheck(), built.installedWatch->periodicCheck());
    QVERIFY(built.networkCheck->isRunning());
    QVERIFY(built.installedWatch->terminalMonitor()->isRunning());
    QVERIFY(built.installedWatch->periodicCheck()->checkThread()->isRunning());
}

void TestProgramServices::servicesReportToTheWindow()
{
    // The status is the test's to set: the watch itself stays idle.
    qputenv("SWCENTER_DEMO_STATUS", "0");
    ProgramServices services;
    MainWindow *window = services.openWindow();
    const WindowServices &built = services.services();
    QVERIFY(!built.networkCheck->isRunning());

    emit built.networkCheck->disConnected();
    QCOMPARE(statusText(window), QStringLiteral("断网"));
    QCOMPARE(offlineState, qint8(-1));
    emit built.networkCheck->isConnected();
    QCOMPARE(statusText(window), QStringLiteral("联网"));
    QCOMPARE(offlineState, qint8(0));

    // The installed-state watch's result comes back queued to the counter.
    auto *counter = window->findChild<QPushButton *>(QStringLiteral("updateCountShowButton"));
    emit built.installedWatch->checked(3, false, QString());
    QTRY_COMPARE(counter->text(), QStringLiteral("3"));
    QVERIFY(services.duties().badge->hasUpgrades());

    // An accepted comment batch makes the window ask for the next one.
    QSignalSpy nextBatch(window, &MainWindow::uploadOfflineComment);
    emit built.serverSession->commentBatchAccepted();
    QCOMPARE(nextBatch.count(), 1);
}

// The counter shows the last check's count with the first page, and the
// check's own count replaces it (and is what the next start shows).
void TestProgramServices::theLastCountShowsBeforeTheCheckEnds_data()
{
    QTest::addColumn<QByteArray>("saved");    // the file before the start; "-": none
    QTest::addColumn<QString>("shownFirst");  // the counter before the check; "": hidden
    QTest::addColumn<int>("checked");
    QTest::addColumn<QString>("shownAfter");

    QTest::newRow("remembered, fewer now") << QByteArray("7\n") << QStringLiteral("7") << 2 << QStringLiteral("2");
    QTest::newRow("remembered, none now") << QByteArray("12\n") << QStringLiteral("12") << 0 << QString();
    QTest::newRow("remembered none") << QByteArray("0\n") << QString() << 4 << QStringLiteral("4");
    QTest::newRow("no file") << QByteArray("-") << QString() << 3 << QStringLiteral("3");
    QTest::newRow("damaged file") << QByteArray("x7\n") << QString() << 1 << QStringLiteral("1");
    QTest::newRow("negative") << QByteArray("-5\n") << QString() << 5 << QStringLiteral("5");
}

void TestProgramServices::theLastCountShowsBeforeTheCheckEnds()
{
    QFETCH(QByteArray, saved);
    QFETCH(QString, shownFirst);
    QFETCH(int, checked);
    QFETCH(QString, shownAfter);
    const QString file = dataDir() + QStringLiteral("/data/upgrade-count");
    QFile::remove(file);
    if (saved != "-") {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(saved);
    }
    qputenv("SWCENTER_DEMO_STATUS", "0");
    ProgramServices services;
    MainWindow *window = services.openWindow();
    const WindowServices &built = services.services();
    auto *counter = window->findChild<QPushButton *>(QStringLiteral("updateCountShowButton"));
    emit built.networkCheck->isConnected();
    QCOMPARE(counter->isHidden(), shownFirst.isEmpty());
    if (!shownFirst.isEmpty())
        QCOMPARE(counter->text(), shownFirst);

    emit built.installedWatch->checked(checked, false, QString());
    QTRY_COMPARE(UpgradeCounter::rememberedCount(file), checked);
    QCOMPARE(counter->isHidden(), shownAfter.isEmpty());
    if (!shownAfter.isEmpty())
        QCOMPARE(counter->text(), shownAfter);
}

void TestProgramServices::theWindowMayGoBeforeItsServices()
{
    auto services = std::make_unique<ProgramServices>();
    QPointer<MainWindow> window = services->openWindow();
    delete window.data();
    QVERIFY(!services->window());
    QTest::qWait(50);
    services.reset(); // stops the threads that still run, without a window
}

// The duties and the sources outlive a window someone else deleted: what
// the services still report reaches them, and nothing of theirs reaches for
// the window, its source box or its view.
void TestProgramServices::theDutiesStayQuietWithoutTheWindow()
{
    qputenv("SWCENTER_DEMO_STATUS", "0"); // the reports are the test's
    ProgramServices services;
    QPointer<MainWindow> window = services.openWindow();
    const WindowServices &built = services.services();
    delete window.data();
    QVERIFY(!services.duties().sourceBox);
    QVERIFY(!services.duties().sources->choices());

    emit built.networkCheck->disConnected();
    QCOMPARE(offlineState, qint8(-1));
    emit built.mediaWatcher->DeviceAdded(QStringLiteral("/media/none"));
    emit built.installedWatch->checked(3, true, QStringLiteral("9.9"));
    QTRY_VERIFY(services.duties().badge->hasUpgrades());
    // The offer has no window to belong to.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<aboutDialog *>(top));
    QSignalSpy counted(services.duties().terminal, &TerminalChanges::upgradeCountRead);
    QSignalSpy reloads(services.duties().terminal, &TerminalChanges::pageReloadDue);
    emit built.installedWatch->terminalInstalled(QStringLiteral("swc-unknown"));
    QCOMPARE(counted.size(), 1);
    QTest::qWait(50);
    QCOMPARE(reloads.size(), 0);
}

QTEST_MAIN(TestProgramServices)
#include "test_program_services.moc"
