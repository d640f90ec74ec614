/*
 * Builds the task records the package task engine queues: package tasks from the ledger's entry,
 * pause or cancel requests, repository and repair tasks, and an already failed record for a name
 * the package name rule refuses. It also checks the names a task carries before the task is built.
 */
#include "tasks/TaskRecordMaker.h"

#include "store/PackageTaskLedger.h"
#include "store/SoftwareStatus.h"
#include "tasks/PackageNameRule.h"

#include <QDateTime>

namespace {

const QString kPending = QStringLiteral("pending");
const QString kFailed = QStringLiteral("failed");
const QString kYes = QStringLiteral("yes");
const QString kNo = QStringLiteral("no");
const QString kRepair = QStringLiteral("repair");

// Queue times are milliseconds since the epoch.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

QString TaskRecordMaker::commandWord(Operation operation)
{
    // Indexed by the Operation value, so this order and the one in workingStatus must follow the
    // enum: an upgrade is the second entry in both, giving "upgrade" and Upgrading.
    static const char *const words[] = {"install", "upgrade", "remove"};
    return QString::fromLatin1(words[int(operation)]);
}

qint16 TaskRecordMaker::workingStatus(Operation operation)
{
    static const qint16 statuses[] = {SoftwareStatus::Installing, SoftwareStatus::Upgrading,
                                      SoftwareStatus::Removing};
    return statuses[int(operation)];
}

bool TaskRecordMaker::isAccepted(Operation operation, const QString &name, const QStringList &extra)
{
    // A removal's extra names are its desktop files; an install's or an
    // upgrade's are the removals the user confirmed.
    return PackageNameRule::isAccepted(name)
        && (operation == Operation::Remove || areConfirmableRemovals(name, extra));
}

bool TaskRecordMaker::areConfirmableRemovals(const QString &name, const QStringList &removals)
{
    // A name that is no package name spoils the whole list: the task is
    // refused rather than run with a part of what the user confirmed.
    for (const QString &removal : removals) {
        // E.g. installing foo with removals [bar, foo] is refused: a task may not remove its own
        // package.
        if (!PackageNameRule::isAccepted(removal) || removal == name)
            return false;
    }
    return true;
}

// Needs no worker: the record already says failed at zero progress, its text names the bad name,
// and its shown status is the one the ledger has stored, so the page's button goes back to it.
AptTask TaskRecordMaker::refused(Operation operation, const QString &name)
{
    const AptTask task = AptTaskQueues::newTask();
    task->APT_CMD = commandWord(operation);
    task->APT_EXEC_STATUS = kFailed;
    task->queuedTime = now();
    task->PROGRESS = 0;
    task->APT_PAUSE_STATUS = kNo;
    task->APT_CANCEL_STATUS = kNo;
    task->software = name;
    task->title = name;
    task->progressText = tr("软件包名称无效：%1").arg(name);
    task->softwareStatus = PackageTaskLedger().shownStatusOf(name);
    return task;
}

AptTask TaskRecordMaker::packageTask(Operation operation, const QString &name, const QString &version,
                                     const QStringList &extra)
{
    // Starts from the ledger's entry for the name and version, then overrides the status, command
    // and queue fields.
    const AptTask task = AptTask::create(PackageTaskLedger().taskEntry(name, version));
    task->softwareStatus = workingStatus(operation);
    task->APT_CMD = commandWord(operation);
    task->extraArgs = extra;
    task->queuedTime = now();
    task->APT_EXEC_STATUS = kPending;
    return task;
}

AptTask TaskRecordMaker::stopRequest(const QString &command, const QString &name, const QString &version,
                                     qint16 shownStatus)
{
    const AptTask request = AptTask::create(PackageTaskLedger().taskEntry(name, version));
    request->softwareStatus = shownStatus;
    request->APT_CMD = command;
    request->APT_EXEC_STATUS = kPending;
    return request;
}

// Marks a request as answered without the worker: byte counts and speed are emptied, and whatever
// the request was, it ends with cancel "yes" and pause "no".
void TaskRecordMaker::answerAtOnce(const AptTask &request, const QString &status, int progress)
{
    request->APT_EXEC_STATUS = status;
    request->BYTES_DONE.clear();
    request->BYTES_TOTAL.clear();
    request->SPEED.clear();
    request->PROGRESS = progress;
    request->APT_PAUSE_STATUS = kNo;
    request->APT_CANCEL_STATUS = kYes;
}

AptTask TaskRecordMaker::repositoryTask(const QString &command, const QString &argument)
{
    const AptTask task = AptTaskQueues::newTask();
    // A repository task's name is its command word; its one argument goes to aptArgs.
    task->software = command;
    task->APT_CMD = command;
    task->aptArgs = argument;
    task->queuedTime = now();
    task->APT_EXEC_STATUS = kPending;
    return task;
}

AptTask TaskRecordMaker::repairTask()
{
    const AptTask task = AptTaskQueues::newTask();
    task->software = kRepair;
    task->title = tr("修复软件包系统");
    task->APT_CMD = kRepair;
    task->queuedTime = now();
    task->APT_EXEC_STATUS = kPending;
    return task;
}
