// A cancelled task of the main window's own list, seen through the real
// details page: its button must show the package's state again (install,
// installed or upgrade), for tasks that waited and tasks that ran.
#include "BridgeFixture.h"

#include "bridge/JSCallQT.h"
#include "store/SoftwareDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/TaskInfo.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"
#include "tasks/PeriodicCheck.h"

#include <QTest>
#include <QUrl>

class TestBridgeCancel final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledTaskButtonShowsThePackageState_data();
    void cancelledTaskButtonShowsThePackageState();

private:
    std::unique_ptr<BridgeFixture> m_fixture;
};

void TestBridgeCancel::init()
{
    m_fixture = std::make_unique<BridgeFixture>(
        QList<BridgeFixture::Entry>{{"swc-a", "utils", "first"}, {"swc-b", "utils", "second"}});
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->errorString()));
    QVERIFY(m_fixture->useRecordingWorker());
}

void TestBridgeCancel::cleanup()
{
    m_fixture.reset();
}

void TestBridgeCancel::cancelledTaskButtonShowsThePackageState_data()
{
    QTest::addColumn<QString>("command");    // the window's task command
    QTest::addColumn<bool>("running");       // its line went out before the cancel
    QTest::addColumn<int>("stored");         // swc-a's installed-software status, 0: no row
    QTest::addColumn<QString>("busy");       // the button while the task is queued or runs
    QTest::addColumn<QString>("after");      // the button once the cancel is through

    // Nothing marks a waiting install anywhere, so its button shows 安装 throughout.
    QTest::newRow("install, waiting") << "install" << false << 0 << "安装" << "安装";
    QTest::newRow("install, running") << "install" << true << 0 << "安装中" << "安装";
    QTest::newRow("update, waiting") << "update" << false << 7 << "安装中" << "升级";
    // The status check counts an upgrade in progress with the installs.
    QTest::newRow("update, running") << "update" << true << 7 << "安装中" << "升级";
    QTest::newRow("remove, waiting") << "remove" << false << 3 << "卸载中" << "已安装";
    QTest::newRow("remove, running") << "remove" << true << 3 << "卸载中" << "已安装";
    QTest::newRow("remove upgradable, waiting") << "remove" << false << 7 << "卸载中" << "升级";
    QTest::newRow("remove upgradable, running") << "remove" << true << 7 << "卸载中" << "升级";
}

// Through the real details page: its main button follows the package, and
// after a cancel it must show the package's state again, not the task's.
void TestBridgeCancel::cancelledTaskButtonShowsThePackageState()
{
    QFETCH(QString, command);
    QFETCH(bool, running);
    QFETCH(int, stored);
    QFETCH(QString, busy);
    QFETCH(QString, after);

    const QString workerCommand = command == QLatin1String("update") ? QStringLiteral("upgrade") : command;
    QVERIFY(m_fixture->setWorkerResponses(
        {{workerCommand + " swc-a", {workerCommand + ";swc-a;inprogress;100;1000;10;10;yes;yes"}},
         {"cancel swc-a", {"cancel;swc-a;cancel;;;;100;no;yes"}},
         // A task that holds the list's first place, so swc-a's waits.
         {"install swc-b", {"install;swc-b;inprogress;100;1000;10;10;yes;yes"}}}));
    QVERIFY(m_fixture->createWindow());
    // The start's check matches the store to this machine's packages, where
    // swc-a is not installed: the row goes in once that is done.
    QVERIFY(QTest::qWaitFor([&] { return m_fixture->window()->periodicCheck()->runCount() >= 1; }, 60000));
    if (stored)
        QVERIFY(SoftwareDao().insert(BridgeFixture::installedRow("swc-a", 41, qint16(stored))));
    QUrl details = QUrl::fromLocalFile(m_fixture->programPath() + QStringLiteral("/html/view_software.html"));
    details.setQuery(QStringLiteral("software=swc-a"));
    QVERIFY(m_fixture->loadPage(details));
    const QString button = QStringLiteral("(function () { var b = document.getElementById('main-button');"
                                          " return b ? b.textContent.trim() : ''; })()");
    QTRY_VERIFY(!m_fixture->js(button).toString().isEmpty());

    if (!running)
        m_fixture->js("Orb.installSoftware('42', 'swc-b')");
    const char *add = command == QLatin1String("install")  ? "Orb.installSoftware('41', 'swc-a')"
                    : command == QLatin1String("update") ? "Orb.updateSoftware('41', 'swc-a')"
                                                          : "Orb.uninstallSoftware('41', 'swc-a')";
    m_fixture->js(QString::fromLatin1(add));
    const TaskList &list = m_fixture->window()->orb()->taskManager().taskList();
    QCOMPARE(list.size(), running ? 1 : 2);
    TaskInfo *task = list.tasks().last();
    QCOMPARE(task->packageName, QStringLiteral("swc-a"));
    QCOMPARE(task->started, running);
    // The engine stops only a task its worker called stoppable.
    const QString first = running ? QStringLiteral("swc-a") : QStringLiteral("swc-b");
    APTTaskManager *engine = m_fixture->window()->pageObject()->taskManager();
    QTRY_VERIFY(!engine->listAPTTasks().isEmpty() && engine->listAPTTasks().first().software == first
                && engine->listAPTTasks().first().APT_CANCEL_STATUS == QLatin1String("yes"));
    // As on every tray icon change: the page asks for its packages' states.
    m_fixture->js("_checkSoftwareStatus()");
    QTRY_COMPARE(m_fixture->js(button).toString(), busy);

    m_fixture->js(QStringLiteral("Orb.cancelTask('%1')").arg(task->id));
    QTRY_COMPARE(m_fixture->js(button).toString(), after);
    if (running)
        QVERIFY(m_fixture->workerLines().contains(QStringLiteral("cancel swc-a")));
    else
        QVERIFY(!m_fixture->workerLines().contains(workerCommand + QStringLiteral(" swc-a")));
    // It stays so: later reports and status checks agree with it.
    m_fixture->js("_checkSoftwareStatus()");
    QTest::qWait(200);
    QCOMPARE(m_fixture->js(button).toString(), after);
}

QTEST_MAIN(TestBridgeCancel)
#include "test_bridge_cancel.moc"
