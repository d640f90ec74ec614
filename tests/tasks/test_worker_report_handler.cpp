// The report handler on its own, without an engine or a worker: what a
// reported status does to a real store, the status the pages are shown and
// the step it answers for the queues, which it never moves itself.

#include "StoreFixture.h"

#include "base/Globals.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "store/UserTaskDao.h"
#include "tasks/WorkerNote.h"
#include "tasks/WorkerReportHandler.h"

#include <QMutexLocker>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Step = WorkerReportHandler::QueueStep;
// Needed so that a QueueStep can be a QTest data column.
Q_DECLARE_METATYPE(WorkerReportHandler::QueueStep)

namespace {

// Every test works on this one package, whose catalogue entry init() adds to a fresh store.
const QString kPackage = QStringLiteral("app-a");

// 0 when the package has no row.
qint16 storedStatus()
{
    // A lookup that finds nothing gives a row with an empty name, which counts as "no row" here.
    const SoftwareModel row = SoftwareDao().findByPackageName(kPackage);
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

// Builds a task for kPackage with the given command, reported status and status shown on the
// pages. The queued time is fixed at 1000 ms.
AptTask taskOf(const QString &command, const QString &status, qint16 shown)
{
    const AptTask task = AptTaskQueues::newTask();
    task->software = kPackage;
    task->title = kPackage;
    task->APT_CMD = command;
    task->APT_EXEC_STATUS = status;
    task->softwareStatus = shown;
    task->queuedTime = 1000;
    return task;
}

// The install a pause or cancel request stops, running.
AptTask queueRunningInstall(AptTaskQueues &queues)
{
    const AptTask work = taskOf(QStringLiteral("install"), QStringLiteral("inprogress"), SoftwareStatus::Installing);
    queues.append(AptTaskQueues::InstallQueue, work);
    return work;
}

} // namespace

class WorkerReportHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportedStatus_data();
    void reportedStatus();
    void answeredPauseShowsThePausedTask();
    void answeredCancelOfAnInstallDropsTheRow();
    void brokenDependenciesOpenTheDialogUnlessARepairIsWanted();
    void unsentTasksFailWithTheStoresStatus();

private:
    void storeRow(qint16 status);

    std::unique_ptr<StoreFixture> m_store;
};

void WorkerReportHandlerTest::init()
{
    // A new fixture for each test, so rows written by one test never reach the next.
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    QVERIFY(m_store->addCatalogueEntry(kPackage));
    // The global flag is written under configMutex, the lock the code uses for it. These tests run
    // with it off.
    QMutexLocker lock(&configMutex);
    bCreateDesktop = false;
}

void WorkerReportHandlerTest::cleanup()
{
    m_store.reset();
}

void WorkerReportHandlerTest::storeRow(qint16 status)
{
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(kPackage, status)));
    // The user's record starts with the same status as the store row, so reportedStatus can tell
    // whether it was cleared.
    QVERIFY(UserTaskDao().record(kPackage, status));
}

void WorkerReportHandlerTest::reportedStatus_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint16>("rowBefore");
    QTest::addColumn<qint16>("restoreStatus");
    QTest::addColumn<qint16>("rowAfter");   // 0: no row
    QTest::addColumn<qint16>("shown");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("storeWritten");   // the count follows, the user's record goes

    using namespace SoftwareStatus;
    // A restoreStatus of -1 is given wherever the status reached does not depend on one.
    QTest::newRow("install runs") << "install" << "inprogress" << qint16(Installing) << qint16(-1)
                                  << qint16(Installing) << qint16(Installing) << Step::Stay << false;
    QTest::newRow("install done") << "install" << "success" << qint16(Installing) << qint16(-1)
                                  << qint16(Installed) << qint16(Installed) << Step::Finish << true;
    // A failed install deletes the row (0), and the pages then show NotInstalled.
    QTest::newRow("install failed") << "install" << "failed" << qint16(Installing) << qint16(-1) << qint16(0)
                                    << qint16(NotInstalled) << Step::Finish << true;
    // A failed removal puts both the row and the shown status back to restoreStatus, here
    // Upgradable.
    QTest::newRow("removal failed") << "remove" << "failed" << qint16(Removing) << qint16(Upgradable)
                                    << qint16(Upgradable) << qint16(Upgradable) << Step::Finish << true;
    // A refused removal restores the row to Installed, yet the pages show Cancelled.
    QTest::newRow("removal refused") << "remove" << "notAuthorized" << qint16(Removing) << qint16(Installed)
                                     << qint16(Installed) << qint16(Cancelled) << Step::Finish << true;
    // The task ends as Upgradable, but the step is KeepListed rather than Finish.
    QTest::newRow("upgrade download failed") << "upgrade" << "downloadFailed" << qint16(Upgrading) << qint16(-1)
                                             << qint16(Upgradable) << qint16(Upgradable) << Step::KeepListed
                                             << true;
    // A refused pause leaves the row as it was, keeps Pausing on the pages and only ends the
    // request.
    QTest::newRow("pause refused") << "pause" << "failed" << qint16(Installing) << qint16(-1)
                                   << qint16(Installing) << qint16(Pausing) << Step::EndRequest << false;
    QTest::newRow("waiting") << "install" << "pending" << qint16(Installing) << qint16(-1) << qint16(Installing)
                             << qint16(Installing) << Step::Stay << false;
}

void WorkerReportHandlerTest::reportedStatus()
{
    QFETCH(QString, command);
    QFETCH(QString, status);
    QFETCH(qint16, rowBefore);
    QFETCH(qint16, restoreStatus);
    QFETCH(qint16, rowAfter);
    QFETCH(qint16, shown);
    QFETCH(Step, step);
    QFETCH(bool, storeWritten);

    storeRow(rowBefore);
    // A pause request starts shown as Pausing. Every other command starts shown with the row's
    // status.
    const qint16 shownBefore = command == QLatin1String("pause") ? qint16(SoftwareStatus::Pausing) : rowBefore;
    const AptTask task = taskOf(command, status, shownBefore);
    task->restoreStatus = restoreStatus;
    AptTaskQueues queues;
    queues.append(AptTaskQueues::InstallQueue, task);
    WorkerReportHandler handler;
    QSignalSpy counts(&handler, &WorkerReportHandler::upgradeCountChanged);

    const WorkerReportHandler::Settled settled = handler.settle(task, queues);

    QCOMPARE(settled.step, step);
    // In all of these rows, the task shown is the reported task itself.
    QCOMPARE(settled.shown, task);
    QCOMPARE(settled.shown->softwareStatus, shown);
    QCOMPARE(storedStatus(), rowAfter);
    // upgradeCountChanged fires once exactly when the store is written.
    QCOMPARE(counts.count(), storeWritten ? 1 : 0);
    // A write clears the user's record (0). Otherwise the record keeps its status from before.
    QCOMPARE(UserTaskDao().statusOf(kPackage), storeWritten ? qint16(0) : rowBefore);
    // The queues are the engine's: the handler only answers the step.
    QCOMPARE(queues.count(), 1);
}

void WorkerReportHandlerTest::answeredPauseShowsThePausedTask()
{
    storeRow(SoftwareStatus::Installing);
    AptTaskQueues queues;
    const AptTask work = queueRunningInstall(queues);
    const AptTask request = taskOf(QStringLiteral("pause"), QStringLiteral("success"), SoftwareStatus::Pausing);
    queues.append(AptTaskQueues::InstallQueue, request);
    WorkerReportHandler handler;

    const WorkerReportHandler::Settled settled = handler.settle(request, queues);

    QCOMPARE(settled.step, Step::EndRequest);
    // The pages show the install being paused, not the request. The stored row stays Installing,
    // and both tasks remain queued.
    QCOMPARE(settled.shown, work);
    QCOMPARE(work->softwareStatus, qint16(SoftwareStatus::Paused));
    QCOMPARE(work->APT_EXEC_STATUS, QStringLiteral("paused"));
    QCOMPARE(storedStatus(), qint16(SoftwareStatus::Installing));
    QCOMPARE(queues.count(), 2);
}

void WorkerReportHandlerTest::answeredCancelOfAnInstallDropsTheRow()
{
    storeRow(SoftwareStatus::Installing);
    AptTaskQueues queues;
    const AptTask work = queueRunningInstall(queues);
    const AptTask request = taskOf(QStringLiteral("cancel"), QStringLiteral("cancel"), SoftwareStatus::Cancelling);
    queues.append(AptTaskQueues::InstallQueue, request);
    WorkerReportHandler handler;
    QSignalSpy stale(&handler, &WorkerReportHandler::upgradeListStale);

    const WorkerReportHandler::Settled settled = handler.settle(request, queues);

    QCOMPARE(settled.step, Step::Finish);
    // A cancelled install is shown through the request itself. The row and the user's record are
    // both gone, and upgradeListStale is not emitted.
    QCOMPARE(settled.shown, request);
    QCOMPARE(request->softwareStatus, qint16(SoftwareStatus::Cancelled));
    QCOMPARE(storedStatus(), qint16(0));
    QCOMPARE(UserTaskDao().statusOf(kPackage), qint16(0));
    QCOMPARE(stale.count(), 0);
}

void WorkerReportHandlerTest::brokenDependenciesOpenTheDialogUnlessARepairIsWanted()
{
    AptTaskQueues queues;
    WorkerReportHandler handler;
    QSignalSpy dialog(&handler, &WorkerReportHandler::cacheBroken);

    const AptTask broken = taskOf(QStringLiteral("install"), QStringLiteral("cacheBroken"), 2);
    // A broken cache leaves the task where it is and asks once for the dialog.
    QCOMPARE(handler.settle(broken, queues).step, Step::Stay);
    QCOMPARE(dialog.count(), 1);

    const AptTask needsRepair = taskOf(QStringLiteral("install"), QStringLiteral("cacheBroken"), 2);
    // Progress text that starts with the repair note keeps the dialog closed, so the signal count
    // stays at 1.
    needsRepair->progressText = WorkerNote::needsRepairText() + QStringLiteral("E: broken");
    QCOMPARE(handler.settle(needsRepair, queues).step, Step::Stay);
    QCOMPARE(dialog.count(), 1);
}

void WorkerReportHandlerTest::unsentTasksFailWithTheStoresStatus()
{
    storeRow(SoftwareStatus::Upgradable);
    WorkerReportHandler handler;
    QSignalSpy lines(&handler, &WorkerReportHandler::progressLine);

    const AptTask upgrade = taskOf(QStringLiteral("upgrade"), QStringLiteral("pending"), SoftwareStatus::Upgrading);
    // With true, the task takes the store's status (Upgradable), records the message and emits no
    // progress line.
    handler.failUnsent(upgrade, true, QStringLiteral("no worker"));
    QCOMPARE(upgrade->APT_EXEC_STATUS, QStringLiteral("failed"));
    QCOMPARE(upgrade->progressText, QStringLiteral("no worker"));
    QCOMPARE(upgrade->softwareStatus, qint16(SoftwareStatus::Upgradable));
    QCOMPARE(lines.count(), 0);

    const AptTask update = taskOf(QStringLiteral("update"), QStringLiteral("pending"), 1);
    update->software = QStringLiteral("update");
    // With false, the status shown stays at 1, and one progress line is emitted whose second
    // argument is -1.
    handler.failUnsent(update, false, QStringLiteral("no worker"));
    QCOMPARE(update->softwareStatus, qint16(1));
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.first().at(1).toInt(), -1);
}

QTEST_GUILESS_MAIN(WorkerReportHandlerTest)
#include "test_worker_report_handler.moc"
