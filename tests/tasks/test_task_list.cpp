// The main window's task list on its own: no window, no page. A recording
// stands in for the engine's requests; the store is real SQLite.
#include "StoreFixture.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/PackageTaskRequests.h"
#include "tasks/TaskInfo.h"
#include "tasks/TaskManager.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Each request is recorded as one "verb name" string in call order, and the tests compare the
// whole list, so wording and order matter; an upgrade is recorded under the word "update".
class RecordingRequests : public PackageTaskRequests
{
public:
    void requestInstall(const QString &name) override { asked << QStringLiteral("install ") + name; }
    void requestUpgrade(const QString &name) override { asked << QStringLiteral("update ") + name; }
    void requestRemoval(const QString &name) override { asked << QStringLiteral("remove ") + name; }
    void requestCancel(const QString &name) override { asked << QStringLiteral("cancel ") + name; }

    // Cleared in init: the member lives as long as the test object, which QtTest reuses for every
    // test function.
    QStringList asked;
};

// Only the name and the status are set; these are the two fields the task list's record handler is
// fed from here.
ISoftwareModel recordOf(const QString &name, qint16 status)
{
    ISoftwareModel record;
    record.software = name;
    record.softwareStatus = status;
    return record;
}

// The fixture's installed row with its id overridden, so that a task created with the id text "42"
// or "7" belongs to this stored row.
SoftwareModel rowOf(const QString &name, qint64 softwareId, qint16 status)
{
    SoftwareModel row = StoreFixture::installedRow(name, status);
    row.softwareId = softwareId;
    return row;
}

}

class TaskListTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tasksRunOneAtATimeInOrder();
    void onlyAnEndingRecordOfTheRunningTaskEndsIt_data();
    void onlyAnEndingRecordOfTheRunningTaskEndsIt();
    void cancelledTasksRestoreStoreAndButton_data();
    void cancelledTasksRestoreStoreAndButton();
    void listedRowsCarryTheStoredValues();
    void withoutRequestsNothingIsAsked();

private:
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TaskManager> m_list;
    RecordingRequests m_requests;
};

// Runs before each test function, so every test gets a fresh store and a fresh list; the recorder
// is reattached because withoutRequestsNothingIsAsked detaches it.
void TaskListTest::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    m_list = std::make_unique<TaskManager>();
    m_requests.asked.clear();
    m_list->setRequests(&m_requests);
}

void TaskListTest::cleanup()
{
    // The list is destroyed before the store, the reverse of creation order.
    m_list.reset();
    m_store.reset();
}

// Two installs are queued, but only app-a is asked at once and the count reports 2. An ending
// record for app-a removes its row, asks for app-b and drops the count to 1. An ending record for
// app-b empties the list.
void TaskListTest::tasksRunOneAtATimeInOrder()
{
    QSignalSpy counts(m_list.get(), &TaskManager::countChanged);
    QSignalSpy removed(m_list.get(), &TaskManager::taskRowRemoved);
    m_list->installTask(QStringLiteral("1"), QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_list->installTask(QStringLiteral("2"), QStringLiteral("app-b"), QStringLiteral("1.0"));
    QCOMPARE(m_requests.asked, QStringList{"install app-a"});
    // The spy's last emission, first argument: the count after the second install.
    QCOMPARE(counts.last().first().toInt(), 2);
    const QString firstId = m_list->currentTask()->id;

    m_list->taskRecordChanged(recordOf(QStringLiteral("app-a"), SoftwareStatus::Installed));
    // QTRY polls because the ending is handled from the event loop, not inside taskRecordChanged.
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), firstId);
    QCOMPARE(m_requests.asked, (QStringList{"install app-a", "install app-b"}));
    QCOMPARE(counts.last().first().toInt(), 1);

    m_list->taskRecordChanged(recordOf(QStringLiteral("app-b"), SoftwareStatus::NotInstalled));
    QTRY_COMPARE(removed.size(), 2);
    QCOMPARE(counts.last().first().toInt(), 0);
    QVERIFY(m_list->taskList().isEmpty());
}

// Only an ending status (Installed, NotInstalled, Cancelled) for the running package ends its
// task. Progress, Paused, Cancelling or another package's ending leave it listed.
void TaskListTest::onlyAnEndingRecordOfTheRunningTaskEndsIt_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ends");
    QTest::newRow("progress") << "app-a" << int(SoftwareStatus::Installing) << false;
    QTest::newRow("paused: stays queued") << "app-a" << int(SoftwareStatus::Paused) << false;
    QTest::newRow("cancelling") << "app-a" << int(SoftwareStatus::Cancelling) << false;
    QTest::newRow("another package's end") << "app-z" << int(SoftwareStatus::Installed) << false;
    QTest::newRow("installed") << "app-a" << int(SoftwareStatus::Installed) << true;
    QTest::newRow("failed: back to not installed") << "app-a" << int(SoftwareStatus::NotInstalled) << true;
    QTest::newRow("cancelled") << "app-a" << int(SoftwareStatus::Cancelled) << true;
}

void TaskListTest::onlyAnEndingRecordOfTheRunningTaskEndsIt()
{
    QFETCH(QString, package);
    QFETCH(int, status);
    QFETCH(bool, ends);
    QSignalSpy removed(m_list.get(), &TaskManager::taskRowRemoved);
    m_list->installTask(QStringLiteral("1"), QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_list->taskRecordChanged(recordOf(package, qint16(status)));
    // The end is handled from the event loop; give it one turn.
    QTest::qWait(20);
    QCOMPARE(removed.size(), ends ? 1 : 0);
    // An ended task leaves the list empty, because it was the only one.
    QCOMPARE(m_list->taskList().isEmpty(), ends);
}

// Each row cancels app-b's task. storedBefore 0 means no store row is written first.
void TaskListTest::cancelledTasksRestoreStoreAndButton_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("storedBefore");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("storedAfter");  // 0: no row
    QTest::addColumn<int>("button");       // 0: the engine's reports restore it
    QTest::newRow("waiting install") << "install" << 0 << false << 0 << int(SoftwareStatus::NotInstalled);
    QTest::newRow("waiting upgrade") << "update" << int(SoftwareStatus::Upgradable) << false
                                     << int(SoftwareStatus::Upgradable) << int(SoftwareStatus::Upgradable);
    QTest::newRow("waiting removal of an installed package")
        << "remove" << int(SoftwareStatus::Installed) << false << int(SoftwareStatus::Installed)
        << int(SoftwareStatus::Installed);
    QTest::newRow("waiting removal of an upgradable package")
        << "remove" << int(SoftwareStatus::Upgradable) << false << int(SoftwareStatus::Upgradable)
        << int(SoftwareStatus::Upgradable);
    QTest::newRow("running removal") << "remove" << int(SoftwareStatus::Installed) << true
                                     << int(SoftwareStatus::Installed) << 0;
}

// A waiting task never reached the engine: the list puts the row back and
// tells the page the package's real state, by package name. A running one
// is cancelled in the engine.
void TaskListTest::cancelledTasksRestoreStoreAndButton()
{
    QFETCH(QString, command);
    QFETCH(int, storedBefore);
    QFETCH(bool, running);
    QFETCH(int, storedAfter);
    QFETCH(int, button);
    SoftwareDao dao;
    if (storedBefore)
        QVERIFY(dao.insert(rowOf(QStringLiteral("app-b"), 42, qint16(storedBefore))));
    // Queuing app-a first makes app-b wait behind it. Without it, app-b is the only task and is
    // asked at once, so it is running when cancelled.
    if (!running)
        m_list->installTask(QStringLiteral("1"), QStringLiteral("app-a"), QStringLiteral("1.0"));
    if (command == QLatin1String("install"))
        m_list->installTask(QStringLiteral("42"), QStringLiteral("app-b"), QStringLiteral("1.0"));
    else if (command == QLatin1String("update"))
        m_list->updateTask(QStringLiteral("42"), QStringLiteral("app-b"));
    else
        m_list->removeTask(QStringLiteral("42"), QStringLiteral("app-b"));
    // The task just queued for app-b is the last one in the list.
    const QString taskId = m_list->taskList().tasks().last()->id;

    // The spies are made after queuing, so they count only what the cancel emits.
    QSignalSpy buttons(m_list.get(), &TaskManager::buttonStateChanged);
    QSignalSpy removed(m_list.get(), &TaskManager::taskRowRemoved);
    // Every row expects cancelTask to return false.
    QVERIFY(!m_list->cancelTask(taskId));

    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), taskId);
    QCOMPARE(m_requests.asked.contains(QStringLiteral("cancel app-b")), running);
    const SoftwareModel row = dao.findByPackageName(QStringLiteral("app-b"));
    // A missing row counts as 0, matching the table's "no row".
    QCOMPARE(int(row.packageName.isEmpty() ? 0 : row.status), storedAfter);
    if (button) {
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first().at(0).toString(), QStringLiteral("app-b"));
        QCOMPARE(buttons.first().at(1).toInt(), button);
    } else {
        QCOMPARE(buttons.size(), 0);
    }
}

// A removal task for a stored row. sendTaskList emits one row per task as nine strings; this test
// checks values 1 to 5, 7 and 8. Value 2 is the id 7 set by rowOf, value 7 is the size 2048, and
// value 8 is the command word.
void TaskListTest::listedRowsCarryTheStoredValues()
{
    SoftwareDao dao;
    SoftwareModel row = rowOf(QStringLiteral("app-c"), 7, SoftwareStatus::Installed);
    // Non-Latin text and double quotes must come back unchanged.
    row.title = QStringLiteral("标题 \"C\"");
    row.size = 2048;
    QVERIFY(dao.insert(row));
    m_list->removeTask(QStringLiteral("7"), QStringLiteral("app-c"));
    QSignalSpy rows(m_list.get(), &TaskManager::taskRowListed);
    m_list->sendTaskList();
    QCOMPARE(rows.size(), 1);
    const QStringList values = rows.first().first().toStringList();
    QCOMPARE(values.size(), 9);
    QCOMPARE(values.mid(1, 5), (QStringList{"17", "7", "app-c", row.title, "0"}));
    QCOMPARE(values.at(7), QStringLiteral("2048"));
    QCOMPARE(values.at(8), QStringLiteral("remove"));
}

void TaskListTest::withoutRequestsNothingIsAsked()
{
    // With no requests object the task is still queued, but nothing is asked.
    m_list->setRequests(nullptr);
    m_list->installTask(QStringLiteral("1"), QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_requests.asked.isEmpty());
    QCOMPARE(m_list->taskList().size(), 1);
}

QTEST_GUILESS_MAIN(TaskListTest)
#include "test_task_list.moc"
