#include "tasks/APTTaskManager.h"

#include "store/PackageTaskLedger.h"
#include "store/SoftwareStatus.h"
#include "tasks/AptCodeTable.h"
#include "tasks/AptDatagram.h"
#include "tasks/InstalledApplications.h"
#include "tasks/TasksLog.h"

#include <QDebug>

namespace {

const QString kInProgress = QStringLiteral("inprogress");
const QString kYes = QStringLiteral("yes");
const QString kNo = QStringLiteral("no");
const QString kInstall = QStringLiteral("install");
const QString kUpgrade = QStringLiteral("upgrade");
const QString kRemove = QStringLiteral("remove");
const QString kPause = QStringLiteral("pause");
const QString kCancel = QStringLiteral("cancel");
const QString kUpdate = QStringLiteral("update");
const QString kAddRepository = QStringLiteral("add_repository");
const QString kRepair = QStringLiteral("repair");
const QString kFailed = QStringLiteral("failed");

int commandOf(const ISoftwareModel &task)
{
    return AptCodeTable::commandCodes().code(task.APT_CMD);
}

int statusOf(const ISoftwareModel &task)
{
    return AptCodeTable::statusCodes().code(task.APT_EXEC_STATUS);
}

// A task line must stay one line: a line break inside an argument would
// hand the worker a second task of the sender's choosing.
QString oneLine(QString argument)
{
    for (QChar &c : argument) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return argument;
}

} // namespace

APTTaskManager::APTTaskManager(quint16 port, QObject *parent)
    : QObject(parent)
    , m_link(port)
{
    connect(&m_link, &AptWorkerLink::datagramReceived, this, &APTTaskManager::handleDatagram);
    connect(&m_link, &AptWorkerLink::workerEnded, this, &APTTaskManager::workerEnded);
    connect(&m_link, &AptWorkerLink::channelFailed, this, [this] { m_busy = false; });
    followReports();
}

APTTaskManager::~APTTaskManager() = default;

// What a report does beside the queues is the handler's; the engine passes
// on what it announces and queues the list update it asks for.
void APTTaskManager::followReports()
{
    connect(&m_reports, &WorkerReportHandler::cacheBroken, this, &APTTaskManager::cacheBroken);
    connect(&m_reports, &WorkerReportHandler::progressLine, this, &APTTaskManager::progressLine);
    connect(&m_reports, &WorkerReportHandler::downloadProgress, this, &APTTaskManager::downloadProgress);
    connect(&m_reports, &WorkerReportHandler::upgradeListStale, this, &APTTaskManager::upgradeListStale);
    connect(&m_reports, &WorkerReportHandler::upgradeCountChanged, this, &APTTaskManager::upgradeCountChanged);
    connect(&m_reports, &WorkerReportHandler::localSourceActivated, this, &APTTaskManager::localSourceActivated);
    connect(&m_reports, &WorkerReportHandler::listUpdateWanted, this, &APTTaskManager::update);
}


void APTTaskManager::workerEnded()
{
    // The next task line starts a new worker.
    failRunningTasks(tr("软件任务进程意外退出"));
}

void APTTaskManager::failRunningTasks(const QString &reason)
{
    m_reports.endLockWait();
    // Taken first: failing one task starts the next on a new worker, and
    // that one must not fail with them.
    QList<AptTask> running;
    for (const AptTask &task : m_queues.allTasks()) {
        if (statusOf(*task) == AptStatus::InProgress)
            running.append(task);
    }
    for (const AptTask &task : qAsConst(running)) {
        if (statusOf(*task) != AptStatus::InProgress)
            continue;
        // Until the worker's first report the running task has no command.
        if (task->APT_CMD.isEmpty())
            task->APT_CMD = commandWordOf(task);
        task->APT_EXEC_STATUS = kFailed;
        task->progressText = reason;
        notifyPages(dispatch(task));
    }
}

QString APTTaskManager::commandWordOf(const AptTask &task) const
{
    switch (m_queues.queueOf(task)) {
    case AptTaskQueues::InstallQueue:
        return kInstall;
    case AptTaskQueues::UpgradeQueue:
        return kUpgrade;
    case AptTaskQueues::RemoveQueue:
        return kRemove;
    default:
        return task->software;   // repository tasks carry their command
    }
}

QList<ISoftwareModel> APTTaskManager::listAPTTasks() const
{
    QList<ISoftwareModel> records;
    for (const AptTask &task : m_queues.allTasks())
        records.append(*task);
    return records;
}

int APTTaskManager::taskCount() const
{
    return m_queues.count();
}

bool APTTaskManager::isBusy() const
{
    return m_busy;
}

bool APTTaskManager::isIdle() const
{
    return !m_busy && !m_queues.hasTaskInProgress();
}

bool APTTaskManager::isWorkerRunning() const
{
    return m_link.isWorkerRunning();
}

bool APTTaskManager::isChannelOpen() const
{
    return m_link.isChannelOpen();
}

quint16 APTTaskManager::port() const
{
    return m_link.port();
}

void APTTaskManager::dropEndedTasks(const QString &name)
{
    for (const AptTask &task : m_queues.allTasks()) {
        const int status = statusOf(*task);
        // cacheBroken is followed by the task's final report.
        const bool ended = status != AptStatus::Pending && status != AptStatus::InProgress
            && status != AptStatus::Paused && status != AptStatus::CacheBroken;
        if (ended && (name.isEmpty() || task->software == name))
            m_queues.remove(task);
    }
}

void APTTaskManager::setShortcutCommandRunner(DesktopShortcuts::CommandRunner runner)
{
    m_reports.shortcuts().setCommandRunner(std::move(runner));
}

void APTTaskManager::waitForShortcutCalls()
{
    m_reports.shortcuts().waitForDone();
}

// ---- Requests from the pages ----------------------------------------------

void APTTaskManager::installSoftware(const QString &name, const QString &version)
{
    makePackageTask(PackageOperation::Install, name, version, {});
}

void APTTaskManager::upgradeSoftware(const QString &name, const QString &version)
{
    makePackageTask(PackageOperation::Upgrade, name, version, {});
}

void APTTaskManager::installRemoving(const QString &name, const QString &version, const QStringList &removals)
{
    makePackageTask(PackageOperation::Install, name, version, removals);
}

void APTTaskManager::upgradeRemoving(const QString &name, const QString &version, const QStringList &removals)
{
    makePackageTask(PackageOperation::Upgrade, name, version, removals);
}

void APTTaskManager::removeSoftware(const QString &name, const QString &version,
                                    const QStringList &desktopFiles)
{
    makePackageTask(PackageOperation::Remove, name, version, desktopFiles);
}

// The engine's own work on the name (the rule, the queues, the desktop
// entry) comes first; the store is asked and written last, so nothing the
// store answers is carried back up.
void APTTaskManager::makePackageTask(PackageOperation operation, const QString &name,
                                     const QString &version, const QStringList &extra)
{
    if (TaskRecordMaker::isAccepted(operation, name, extra)) {
        queuePackageTask(operation, name, version, extra);
        return;
    }
    // Never queued, never written to the worker or the store: apt would
    // read such a name as an option, a pattern or a removal of another
    // package. The pages learn why; the package keeps the state the store
    // holds for it.
    qCDebug(tasksLog).noquote() << "APT task manager:" << TaskRecordMaker::commandWord(operation)
                                << "refused, not a package name:" << name;
    emit taskChanged(*TaskRecordMaker::refused(operation, name));
}

void APTTaskManager::queuePackageTask(PackageOperation operation, const QString &name, const QString &version,
                                      const QStringList &extra)
{
    if (isAlreadyQueued(operation, name))
        return;
    m_queues.removeTasksOf(name, AptStatus::DownloadFailed);
    // A package not yet installed has no desktop entry; one that has a row
    // keeps the row's command.
    const QString command =
        operation == PackageOperation::Install ? InstalledApplications::commandOf(name) : QString();
    const AptTask task = TaskRecordMaker::packageTask(operation, name, version, extra);
    m_queues.append(queueOf(operation), task);
    emit taskChanged(*task);
    if (execAPTTask() == -1) {
        skipFailedAPTTask();
        return;
    }
    PackageTaskLedger().recordQueued(*task, TaskRecordMaker::workingStatus(operation), command);
}

AptTaskQueues::Queue APTTaskManager::queueOf(PackageOperation operation)
{
    static const AptTaskQueues::Queue queues[] = {AptTaskQueues::InstallQueue, AptTaskQueues::UpgradeQueue,
                                                  AptTaskQueues::RemoveQueue};
    return queues[int(operation)];
}

bool APTTaskManager::isAlreadyQueued(PackageOperation operation, const QString &name) const
{
    // One package, one task at a time, whoever asks: a second request would
    // drop the running task's record and send the worker a second root line
    // for the same package. A paused or failed task may be asked again.
    const AptTask active = m_queues.activeWorkTask(name);
    if (!active)
        return false;
    qCDebug(tasksLog).noquote() << "APT task manager:" << TaskRecordMaker::commandWord(operation) << name
                                << "not queued: a task of the package is already" << active->APT_EXEC_STATUS;
    return true;
}

void APTTaskManager::update()
{
    makeRepositoryTask(kUpdate, QString());
}

void APTTaskManager::addRepository(const QString &repositoryLine)
{
    makeRepositoryTask(kAddRepository, repositoryLine);
}

void APTTaskManager::repair()
{
    for (const AptTask &task : m_queues.allTasks()) {
        const int status = statusOf(*task);
        if (task->software == kRepair && (status == AptStatus::Pending || status == AptStatus::InProgress)) {
            qCDebug(tasksLog) << "APT task manager: repair not queued: a repair is already" << task->APT_EXEC_STATUS;
            return;
        }
    }
    // The earlier repair's record leaves, as an earlier task of a package
    // does.
    for (const AptTask &task : m_queues.allTasks()) {
        if (task->software == kRepair)
            m_queues.remove(task);
    }
    const AptTask task = TaskRecordMaker::repairTask();
    m_queues.append(AptTaskQueues::RepoQueue, task);
    notifyPages(task);
    if (execAPTTask() == -1)
        skipFailedAPTTask();
}

AptTask APTTaskManager::makeRepositoryTask(const QString &command, const QString &argument)
{
    const AptTask task = TaskRecordMaker::repositoryTask(command, argument);
    m_queues.append(AptTaskQueues::RepoQueue, task);
    if (execAPTTask() == -1)
        skipFailedAPTTask();
    return task;
}

void APTTaskManager::pauseAPTTask(const QString &name, const QString &version)
{
    const AptTask request = TaskRecordMaker::stopRequest(kPause, name, version, SoftwareStatus::Pausing);
    const AptTask work = m_queues.findWorkTask(name);
    request->queuedTime = work->queuedTime;
    if (statusOf(*work) == AptStatus::Pending) {
        // Not started yet: paused at once, nothing goes to the worker.
        TaskRecordMaker::answerAtOnce(request, QStringLiteral("success"), 0);
        notifyPages(dispatch(request));
        return;
    }
    queueRequest(request, work);
}

void APTTaskManager::cancelAPTTask(const QString &name, const QString &version)
{
    const AptTask removal = m_queues.lastTaskIn(AptTaskQueues::RemoveQueue, name);
    const AptTask request = TaskRecordMaker::stopRequest(kCancel, name, version, SoftwareStatus::Cancelling);
    request->restoreStatus = removal ? removal->restoreStatus : qint16(-1);
    const AptTask work = m_queues.findWorkTask(name);
    request->queuedTime = work->queuedTime;
    const int workStatus = statusOf(*work);
    if (workStatus == AptStatus::Pending || workStatus == AptStatus::Paused
        || workStatus == AptStatus::DownloadFailed || workStatus == AptStatus::Failed) {
        // Nothing runs for the package: cancelled at once.
        TaskRecordMaker::answerAtOnce(request, kCancel, 100);
        notifyPages(dispatch(request));
        return;
    }
    queueRequest(request, work);
}

void APTTaskManager::queueRequest(const AptTask &request, const AptTask &work)
{
    if (work->APT_CANCEL_STATUS != kYes)
        return;   // the worker reports the task as not stoppable now
    AptTaskQueues::Queue queue;
    switch (commandOf(*work)) {
    case AptCommand::Install:
        queue = AptTaskQueues::InstallQueue;
        break;
    case AptCommand::Remove:
        queue = AptTaskQueues::RemoveQueue;
        break;
    case AptCommand::Upgrade:
        queue = AptTaskQueues::UpgradeQueue;
        break;
    default:
        // No package task of the name is running: nothing to stop, and
        // clearing busy now would start another task beside the running one.
        return;
    }
    m_busy = false;
    m_queues.append(queue, request);
    if (execAPTTask() == -1)
        skipFailedAPTTask();
}

void APTTaskManager::hideAPTTask_small()
{
    emit smallTaskWindowHidden();
}

void APTTaskManager::showAPTTask_page()
{
    emit taskPageShown();
}

void APTTaskManager::upgradeCountShow(qint32 count)
{
    emit upgradeCountChanged(count);
}

// ---- The worker's task lines ----------------------------------------------

qint64 APTTaskManager::execAPTTask()
{
    const AptTask task = m_queues.oldestTaskWithStatus(AptStatus::Pending);
    if (task->software.isEmpty())
        return 1;
    const int command = commandOf(*task);
    if (m_busy && command != AptCommand::Download && command != AptCommand::InstallDownloadOnly)
        return 1;
    const qint64 written = writeTaskLine(*task);
    if (written == -1)
        return -1;
    m_busy = true;
    if (command == AptCommand::Cancel || command == AptCommand::Pause)
        return written;

    task->APT_CMD.clear();
    task->APT_EXEC_STATUS = kInProgress;
    const AptTask work = m_queues.findWorkTask(task->software);
    task->BYTES_DONE = work->BYTES_DONE;
    task->BYTES_TOTAL = work->BYTES_TOTAL;
    task->SPEED = work->SPEED;
    task->PROGRESS = work->PROGRESS >= 0 ? work->PROGRESS : 0;
    task->APT_PAUSE_STATUS = kNo;
    task->APT_CANCEL_STATUS = kNo;
    notifyPages(task);
    return written;
}

qint64 APTTaskManager::writeTaskLine(const ISoftwareModel &task)
{
    const bool repository = task.software == kAddRepository || task.software == kUpdate || task.software == kRepair;
    QString argument = oneLine(repository ? task.aptArgs : task.software);
    // An install or upgrade carries the removals the user confirmed (their
    // names passed the package name rule when the task was made).
    const int command = commandOf(task);
    if ((command == AptCommand::Install || command == AptCommand::Upgrade) && !task.extraArgs.isEmpty())
        argument += QStringLiteral(" remove=") + task.extraArgs.join(QLatin1Char(','));
    const QString line = oneLine(task.APT_CMD) + QLatin1Char(' ') + argument + QStringLiteral("\r\n");
    return m_link.writeLine(line.toLatin1());
}

void APTTaskManager::execNextAPTTask()
{
    m_busy = m_queues.hasTaskInProgress();
    if (execAPTTask() == -1)
        skipFailedAPTTask();
}

void APTTaskManager::skipFailedAPTTask()
{
    // Iterative: every round takes one task out, so it ends with the queue.
    for (;;) {
        rejectTask(m_queues.oldestTaskWithStatus(AptStatus::Pending), m_link.failureReason());
        m_busy = m_queues.hasTaskInProgress();
        if (execAPTTask() != -1)
            return;
    }
}

void APTTaskManager::rejectTask(const AptTask &task, const QString &reason)
{
    const int command = commandOf(*task);
    const bool request = command == AptCommand::Pause || command == AptCommand::Cancel;
    const bool packageTask = !request && m_queues.queueOf(task) != AptTaskQueues::RepoQueue;
    if (packageTask)
        m_queues.removeTasksOf(task->software);
    else
        m_queues.remove(task);
    m_reports.failUnsent(task, packageTask, reason);
    notifyPages(task);
}

// ---- Datagrams ------------------------------------------------------------

void APTTaskManager::handleDatagram(const QByteArray &bytes)
{
    AptDatagram datagram;
    QString error;
    if (!AptDatagram::parse(bytes, &datagram, &error)) {
        qCDebug(tasksLog).noquote() << error;
        return;
    }
    const AptTask task = taskForDatagram(datagram);
    m_reports.read(datagram, task);
    const AptTask shown = dispatch(task);
    notifyPages(shown);
    // The fglrx rule: a driver removed for its upgrade is installed again.
    if (datagram.status() == QLatin1String("success") && m_reports.takeReinstallAfterRemoval(*shown))
        installSoftware(shown->software, QString());
}

AptTask APTTaskManager::taskForDatagram(const AptDatagram &datagram)
{
    // The answer to a pause or cancel request belongs to the request, which
    // shares its queue time with the task it stops. An answer that no
    // request waits for any more is late and must not end that task.
    const QString key = datagram.key();
    const int command = AptCodeTable::commandCodes().code(datagram.command());
    if (command == AptCommand::Pause || command == AptCommand::Cancel) {
        const AptTask request = m_queues.findRequest(key, datagram.command());
        return request ? request : AptTaskQueues::newTask();
    }
    return m_queues.findTask(key);
}

AptTask APTTaskManager::dispatch(const AptTask &task)
{
    const WorkerReportHandler::Settled settled = m_reports.settle(task, m_queues);
    goOn(task, settled.step);
    return settled.shown;
}

void APTTaskManager::goOn(const AptTask &task, WorkerReportHandler::QueueStep step)
{
    using Step = WorkerReportHandler::QueueStep;
    switch (step) {
    case Step::Stay:
        return;
    case Step::Finish:
        m_queues.removeTasksOf(task->software);
        break;
    case Step::KeepListed:
        m_queues.removeRequestsOf(task->software);
        break;
    case Step::EndRequest:
        m_queues.remove(task);
        break;
    }
    execNextAPTTask();
}

void APTTaskManager::notifyPages(const AptTask &task)
{
    emit taskChanged(*task);
}

// ---- Desktop shortcuts ----------------------------------------------------

bool APTTaskManager::bDesktopDisplay(const QString &desktopFilePath)
{
    return DesktopShortcuts::bDesktopDisplay(desktopFilePath);
}

bool APTTaskManager::createShorcut(const QString &pkgName)
{
    return m_reports.shortcuts().shortcuts().createShorcut(pkgName);
}

bool APTTaskManager::rmShorcut(const QStringList &desktopFilenameList)
{
    return m_reports.shortcuts().shortcuts().rmShorcut(desktopFilenameList);
}
