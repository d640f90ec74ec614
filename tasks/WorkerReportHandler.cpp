#include "tasks/WorkerReportHandler.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/PackageTaskLedger.h"
#include "store/SoftwareStatus.h"
#include "tasks/AptCodeTable.h"
#include "tasks/AptDatagram.h"
#include "tasks/InstalledApplications.h"
#include "tasks/TaskOutcomeTable.h"
#include "tasks/TasksLog.h"
#include "tasks/WorkerNote.h"

#include <QDebug>

namespace {

const QString kNo = QStringLiteral("no");
const QString kFailed = QStringLiteral("failed");
// changeProgress shows the status line for these two codes only.
const int kProgressShown = 16;
const int kProgressHidden = 0;
const int kListUpdateDone = 17;
// Takes the list update's progress off the status line.
const int kProgressCleared = -1;

int commandOf(const ISoftwareModel &task)
{
    return AptCodeTable::commandCodes().code(task.APT_CMD);
}

int statusOf(const ISoftwareModel &task)
{
    return AptCodeTable::statusCodes().code(task.APT_EXEC_STATUS);
}

WorkerReportHandler::QueueStep stepAfter(TaskOutcome::Then then)
{
    switch (then) {
    case TaskOutcome::Then::Finish:
        return WorkerReportHandler::QueueStep::Finish;
    case TaskOutcome::Then::KeepListed:
        return WorkerReportHandler::QueueStep::KeepListed;
    case TaskOutcome::Then::EndRequest:
        return WorkerReportHandler::QueueStep::EndRequest;
    case TaskOutcome::Then::Continue:
        break;
    }
    return WorkerReportHandler::QueueStep::Stay;
}

} // namespace

WorkerReportHandler::WorkerReportHandler(QObject *parent)
    : QObject(parent)
{
}

ShortcutCallQueue &WorkerReportHandler::shortcuts()
{
    return m_shortcuts;
}

// ---- The datagram ---------------------------------------------------------

void WorkerReportHandler::read(const AptDatagram &datagram, const AptTask &task)
{
    const bool downloading = datagram.applyTo(task.data());
    // The worker's reasons are ASCII; the pages and the status line get
    // them in their own words.
    const WorkerNote note = WorkerNote::read(datagram.status(), task->progressText);
    task->progressText = note.text();
    if (note.kind() == WorkerNote::Kind::DownloadFailed || note.kind() == WorkerNote::Kind::NeedsRepair
        || note.kind() == WorkerNote::Kind::MaintainerScript)
        qCDebug(tasksLog).noquote() << "APT task" << task->software << datagram.status() << ":" << note.detail();
    showLockWait(*task, note.kind() == WorkerNote::Kind::WaitingForLock);
    if (downloading)
        emit downloadProgress(QString::number(datagram.downloadRate()), task->SPEED);
    else
        emit downloadProgress(QString(), kNo);
}

// ---- The reported status --------------------------------------------------

WorkerReportHandler::Settled WorkerReportHandler::settle(const AptTask &task, AptTaskQueues &queues)
{
    int status = statusOf(*task);
    // The worker's "cancel" status: a stopped download counts as done.
    if (status == AptStatus::Cancelled)
        status = AptStatus::Success;
    const int command = commandOf(*task);
    if (status == AptStatus::CacheBroken) {
        reportBrokenCache(*task);
        return {QueueStep::Stay, task};
    }
    if (status == AptStatus::InProgress && command == AptCommand::Update && !m_lockWaitShown)
        showListUpdateProgress(*task);
    if (status == AptStatus::Success) {
        if (command == AptCommand::Cancel)
            return finishCancel(task, queues.findWorkTask(task->software));
        if (command == AptCommand::Pause)
            return finishPause(task, queues.findWorkTask(task->software));
        finishRepositoryTask(command);
    }
    const TaskOutcome *outcome = TaskOutcomeTable::find(status, command);
    // Pending, paused and unknown words: nothing to do.
    return outcome ? applyOutcome(task, *outcome) : Settled{QueueStep::Stay, task};
}

WorkerReportHandler::Settled WorkerReportHandler::applyOutcome(const AptTask &task, const TaskOutcome &outcome)
{
    // The answer to a pause or cancel ends only the request; the task it
    // was meant for goes on and reports for itself.
    if (outcome.then == TaskOutcome::Then::EndRequest)
        return {QueueStep::EndRequest, task};
    writeStore(outcome, *task);
    showShownStatus(outcome, *task);
    queueShortcuts(outcome, *task);
    if (outcome.upgradeListStale)
        emit upgradeListStale();
    if (outcome.clearsListUpdateProgress)
        emit progressLine(QString(), kProgressCleared);
    // A task kept listed has its status, so the pages can offer a retry. A
    // pause or cancel sent for it has nothing left to stop; left pending it
    // would be sent again as the oldest task.
    return {stepAfter(outcome.then), task};
}

void WorkerReportHandler::writeStore(const TaskOutcome &outcome, const ISoftwareModel &task)
{
    using Store = TaskOutcome::Store;
    PackageTaskLedger ledger;
    switch (outcome.store) {
    case Store::DeleteRow:
        ledger.deleteRow(task.software);
        break;
    case Store::SetStatus:
        ledger.setStatus(task.software, outcome.storedStatus);
        break;
    case Store::RestoreStatus:
        ledger.setStatus(task.software, task.restoreStatus);
        break;
    case Store::MarkInstalled:
        // Now that the package is on the machine its desktop entry gives
        // the record's command.
        ledger.markInstalled(task, InstalledApplications::commandOf(task.software));
        break;
    case Store::WriteUpgraded:
        ledger.writeUpgraded(task, InstalledApplications::commandOf(task.software));
        break;
    case Store::Keep:
        return;
    }
    ledger.forget(task.software);
    // A task that changed the record may have changed what waits for an
    // upgrade: the counter follows the store, not the next periodic check.
    emit upgradeCountChanged(ledger.countUpgradable());
}

void WorkerReportHandler::showShownStatus(const TaskOutcome &outcome, ISoftwareModel &task)
{
    if (outcome.shownStatus == TaskOutcome::Restored)
        task.softwareStatus = task.restoreStatus;
    else if (outcome.shownStatus != TaskOutcome::Unchanged)
        task.softwareStatus = outcome.shownStatus;
}

void WorkerReportHandler::queueShortcuts(const TaskOutcome &outcome, const ISoftwareModel &task)
{
    if (outcome.shortcut == TaskOutcome::Shortcut::Create)
        m_shortcuts.queueCreation(task.software);
    else if (outcome.shortcut == TaskOutcome::Shortcut::Remove)
        m_shortcuts.queueRemoval(task.extraArgs);
}

void WorkerReportHandler::reportBrokenCache(const ISoftwareModel &task)
{
    qCDebug(tasksLog) << "EXEC_CACHEBROKEN######";
    // A package system that needs repair is told on the task's record and
    // the repair is offered; the dialog is for the rest.
    if (!task.progressText.startsWith(WorkerNote::needsRepairText()))
        emit cacheBroken();
}

void WorkerReportHandler::finishRepositoryTask(int command)
{
    if (command == AptCommand::AddRepository)
        useAddedRepository();
    else if (command == AptCommand::Update)
        emit progressLine(tr("软件源更新完成"), kListUpdateDone);
}

// A cancel that the worker carried out: the store goes back to what it was
// before the task it stopped.
WorkerReportHandler::Settled WorkerReportHandler::finishCancel(const AptTask &task, const AptTask &work)
{
    PackageTaskLedger ledger;
    switch (commandOf(*work)) {
    case AptCommand::Remove:
        // The row first, so the refreshed list shows it restored.
        ledger.setStatus(task->software, task->restoreStatus);
        emit upgradeListStale();
        break;
    case AptCommand::Upgrade:
        ledger.setStatus(task->software, SoftwareStatus::Upgradable);
        emit upgradeListStale();
        break;
    case AptCommand::Install:
        ledger.deleteRow(task->software);
        break;
    default:
        break;
    }
    ledger.forget(task->software);
    task->softwareStatus = SoftwareStatus::Cancelled;
    return {QueueStep::Finish, task};
}

// A paused task stays queued, and the pages are shown it; the answered
// request leaves.
WorkerReportHandler::Settled WorkerReportHandler::finishPause(const AptTask &task, const AptTask &work)
{
    work->softwareStatus = SoftwareStatus::Paused;
    work->APT_EXEC_STATUS = QStringLiteral("paused");
    task->softwareStatus = SoftwareStatus::Paused;
    return {QueueStep::EndRequest, work};
}

// The repository on removable media is now APT's source: the package lists
// are read again and the catalogue connection follows it.
void WorkerReportHandler::useAddedRepository()
{
    emit listUpdateWanted();
    if (catalogueDbPath.isEmpty())
        qCDebug(tasksLog) << "no catalogue file known: db2_connection left as it is";
    else
        addConnection(DbConnection::Catalogue, catalogueDbPath);
    emit localSourceActivated();
}

bool WorkerReportHandler::takeReinstallAfterRemoval(const ISoftwareModel &task)
{
    if (task.software != QLatin1String("fglrx") || task.APT_CMD != QLatin1String("remove") || !bFglrxUpgrade)
        return false;
    bFglrxUpgrade = false;
    return true;
}

// ---- Tasks the worker never saw -------------------------------------------

void WorkerReportHandler::failUnsent(const AptTask &task, bool packageTask, const QString &reason)
{
    // Nothing reached the worker and the store was not written for it, so
    // only the pages learn of the failure, and the package shows the state
    // that the store still holds.
    task->APT_EXEC_STATUS = kFailed;
    task->progressText = reason;
    task->PROGRESS = 0;
    task->APT_PAUSE_STATUS = kNo;
    task->APT_CANCEL_STATUS = kNo;
    if (packageTask)
        task->softwareStatus = PackageTaskLedger().shownStatusOf(task->software);
    else if (commandOf(*task) == AptCommand::Update)
        emit progressLine(QString(), kProgressCleared);
}

// ---- The status line ------------------------------------------------------

void WorkerReportHandler::showListUpdateProgress(const ISoftwareModel &task)
{
    const QString percent = task.BYTES_TOTAL.toInt() == 0
        ? QStringLiteral("100")
        : QString::number(task.BYTES_DONE.toLongLong() * 100 / task.BYTES_TOTAL.toLongLong());
    emit progressLine(QStringLiteral("(%1%)").arg(percent) + task.progressText, kProgressShown);
}

void WorkerReportHandler::endLockWait()
{
    showLockWait(ISoftwareModel(), false);
}

// While the worker waits for another program's dpkg or APT lock the status
// line says so; the first report that no longer waits takes it down.
void WorkerReportHandler::showLockWait(const ISoftwareModel &task, bool waiting)
{
    if (waiting) {
        m_lockWaitShown = true;
        emit progressLine(task.progressText, kProgressShown);
    } else if (m_lockWaitShown) {
        m_lockWaitShown = false;
        emit progressLine(QString(), kProgressHidden);
    }
}
