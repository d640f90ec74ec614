#include "tasks/APTTaskManager.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"
#include "store/InstalledRecord.h"
#include "store/SoftwareDao.h"
#include "store/UserTaskDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/AptCodeTable.h"
#include "tasks/AptDatagram.h"
#include "tasks/InstalledApplications.h"
#include "tasks/PackageNameRule.h"
#include "tasks/TaskOutcomeTable.h"
#include "tasks/TasksLog.h"
#include "tasks/WorkerNote.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>

namespace {

const QString kPending = QStringLiteral("pending");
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
// changeProgress shows the status line for these two codes only.
const int kProgressShown = 16;
const int kProgressHidden = 0;
const QString kFailed = QStringLiteral("failed");
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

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
    m_shortcutThread.setMaxThreadCount(1);
    connect(&m_link, &AptWorkerLink::datagramReceived, this, &APTTaskManager::handleDatagram);
    connect(&m_link, &AptWorkerLink::workerEnded, this, &APTTaskManager::workerEnded);
    connect(&m_link, &AptWorkerLink::channelFailed, this, [this] { m_busy = false; });
}

APTTaskManager::~APTTaskManager()
{
    m_shortcutThread.waitForDone();
}

void APTTaskManager::workerEnded()
{
    // The next task line starts a new worker.
    failRunningTasks(tr("软件任务进程意外退出"));
}

void APTTaskManager::failRunningTasks(const QString &reason)
{
    showLockWait(ISoftwareModel(), false);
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
    m_shortcutRunner = std::move(runner);
}

void APTTaskManager::waitForShortcutCalls()
{
    m_shortcutThread.waitForDone();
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
    if (!areConfirmableRemovals(name, removals))
        refuseName(PackageOperation::Install, name);
    else
        makePackageTask(PackageOperation::Install, name, version, removals);
}

void APTTaskManager::upgradeRemoving(const QString &name, const QString &version, const QStringList &removals)
{
    if (!areConfirmableRemovals(name, removals))
        refuseName(PackageOperation::Upgrade, name);
    else
        makePackageTask(PackageOperation::Upgrade, name, version, removals);
}

bool APTTaskManager::areConfirmableRemovals(const QString &name, const QStringList &removals)
{
    // A name that is no package name spoils the whole list: the task is
    // refused rather than run with a part of what the user confirmed.
    for (const QString &removal : removals) {
        if (!PackageNameRule::isAccepted(removal) || removal == name)
            return false;
    }
    return true;
}

void APTTaskManager::removeSoftware(const QString &name, const QString &version,
                                    const QStringList &desktopFiles)
{
    makePackageTask(PackageOperation::Remove, name, version, desktopFiles);
}

void APTTaskManager::makePackageTask(PackageOperation operation, const QString &name,
                                     const QString &version, const QStringList &extra)
{
    if (!PackageNameRule::isAccepted(name)) {
        refuseName(operation, name);
        return;
    }
    if (isAlreadyQueued(operation, name))
        return;
    m_queues.removeTasksOf(name, AptStatus::DownloadFailed);
    const AptTask task = taskFromCatalogue(name, version);
    AptTaskQueues::Queue queue = AptTaskQueues::InstallQueue;
    switch (operation) {
    case PackageOperation::Install:
        task->softwareStatus = SoftwareStatus::Installing;
        task->APT_CMD = kInstall;
        task->extraArgs = extra;
        break;
    case PackageOperation::Upgrade:
        task->softwareStatus = SoftwareStatus::Upgrading;
        task->APT_CMD = kUpgrade;
        task->extraArgs = extra;
        queue = AptTaskQueues::UpgradeQueue;
        break;
    case PackageOperation::Remove:
        task->softwareStatus = SoftwareStatus::Removing;
        task->APT_CMD = kRemove;
        task->extraArgs = extra;
        queue = AptTaskQueues::RemoveQueue;
        break;
    }
    task->queuedTime = now();
    task->APT_EXEC_STATUS = kPending;
    m_queues.append(queue, task);
    notifyPages(task);
    if (execAPTTask() == -1) {
        skipFailedAPTTask();
        return;
    }
    recordInStore(operation, *task);
}

void APTTaskManager::refuseName(PackageOperation operation, const QString &name)
{
    // Never queued, never written to the worker or the store: apt would
    // read such a name as an option, a pattern or a removal of another
    // package. The pages learn why; the package keeps the state the store
    // holds for it.
    static const char *const words[] = {"install", "upgrade", "remove"};
    qCDebug(tasksLog).noquote() << "APT task manager:" << words[int(operation)] << "refused, not a package name:"
                                << name;
    const AptTask task = AptTaskQueues::newTask();
    task->software = name;
    task->title = name;
    task->APT_CMD = QString::fromLatin1(words[int(operation)]);
    task->APT_EXEC_STATUS = kFailed;
    task->progressText = tr("软件包名称无效：%1").arg(name);
    task->queuedTime = now();
    task->PROGRESS = 0;
    task->APT_PAUSE_STATUS = kNo;
    task->APT_CANCEL_STATUS = kNo;
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    task->softwareStatus = row.packageName.isEmpty() ? qint16(SoftwareStatus::NotInstalled) : row.status;
    notifyPages(task);
}

bool APTTaskManager::isAlreadyQueued(PackageOperation operation, const QString &name) const
{
    // One package, one task at a time, whoever asks: a second request would
    // drop the running task's record and send the worker a second root line
    // for the same package. A paused or failed task may be asked again.
    const AptTask active = m_queues.activeWorkTask(name);
    if (!active)
        return false;
    static const char *const words[] = {"install", "upgrade", "remove"};
    qCDebug(tasksLog).noquote() << "APT task manager:" << words[int(operation)] << name
                                << "not queued: a task of the package is already" << active->APT_EXEC_STATUS;
    return true;
}

AptTask APTTaskManager::taskFromCatalogue(const QString &name, const QString &version) const
{
    const AptTask task = AptTask::create(ISoftwareDao().findBySoftware(name));
    task->software = name;
    if (task->title.isEmpty())
        task->title = name;
    if (task->size == -1)
        task->size = 0;
    task->cversion = version;
    return task;
}

void APTTaskManager::recordInStore(PackageOperation operation, const ISoftwareModel &task)
{
    SoftwareDao dao;
    switch (operation) {
    case PackageOperation::Install: {
        // A package that has a row already (installed before, or a task
        // recovered at start) keeps it, with the new install's status and
        // version; an insert would fail on the unique name.
        SoftwareModel row = dao.findByPackageName(task.software);
        if (row.packageName.isEmpty()) {
            dao.insert(InstalledRecord::fromEntry(task, SoftwareStatus::Installing,
                                                  InstalledApplications::commandOf(task.software)));
            break;
        }
        row.status = SoftwareStatus::Installing;
        row.cv = task.cversion;
        row.nv = task.cversion;
        row.ignored = 0;
        row.lastUsedTime = now();
        dao.update(row);
        break;
    }
    case PackageOperation::Upgrade:
        dao.setStatusByPackageName(task.software, SoftwareStatus::Upgrading);
        break;
    case PackageOperation::Remove:
        dao.setStatusByPackageName(task.software, SoftwareStatus::Removing);
        break;
    }
    // Only what is recorded here is taken up again at the next start.
    static const qint16 inProgress[] = {SoftwareStatus::Installing, SoftwareStatus::Upgrading,
                                        SoftwareStatus::Removing};
    UserTaskDao().record(task.software, inProgress[int(operation)]);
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
    const AptTask task = AptTaskQueues::newTask();
    task->software = kRepair;
    task->title = tr("修复软件包系统");
    task->APT_CMD = kRepair;
    task->queuedTime = now();
    task->APT_EXEC_STATUS = kPending;
    m_queues.append(AptTaskQueues::RepoQueue, task);
    notifyPages(task);
    if (execAPTTask() == -1)
        skipFailedAPTTask();
}

AptTask APTTaskManager::makeRepositoryTask(const QString &command, const QString &argument)
{
    const AptTask task = AptTaskQueues::newTask();
    task->software = command;
    task->APT_CMD = command;
    task->aptArgs = argument;
    task->queuedTime = now();
    task->APT_EXEC_STATUS = kPending;
    m_queues.append(AptTaskQueues::RepoQueue, task);
    if (execAPTTask() == -1)
        skipFailedAPTTask();
    return task;
}

void APTTaskManager::pauseAPTTask(const QString &name, const QString &version)
{
    const AptTask request = taskFromCatalogue(name, version);
    request->softwareStatus = SoftwareStatus::Pausing;
    request->APT_CMD = kPause;
    request->APT_EXEC_STATUS = kPending;
    const AptTask work = m_queues.findWorkTask(name);
    request->queuedTime = work->queuedTime;

    if (statusOf(*work) == AptStatus::Pending) {
        // Not started yet: paused at once, nothing goes to the worker.
        request->APT_EXEC_STATUS = QStringLiteral("success");
        request->BYTES_DONE.clear();
        request->BYTES_TOTAL.clear();
        request->SPEED.clear();
        request->PROGRESS = 0;
        request->APT_PAUSE_STATUS = kNo;
        request->APT_CANCEL_STATUS = kYes;
        notifyPages(dispatch(request));
        return;
    }
    queueRequest(request, work);
}

void APTTaskManager::cancelAPTTask(const QString &name, const QString &version)
{
    const AptTask removal = m_queues.lastTaskIn(AptTaskQueues::RemoveQueue, name);
    const AptTask request = taskFromCatalogue(name, version);
    request->softwareStatus = SoftwareStatus::Cancelling;
    request->restoreStatus = removal ? removal->restoreStatus : qint16(-1);
    request->APT_CMD = kCancel;
    request->APT_EXEC_STATUS = kPending;
    const AptTask work = m_queues.findWorkTask(name);
    request->queuedTime = work->queuedTime;

    const int workStatus = statusOf(*work);
    if (workStatus == AptStatus::Pending || workStatus == AptStatus::Paused
        || workStatus == AptStatus::DownloadFailed || workStatus == AptStatus::Failed) {
        // Nothing runs for the package: cancelled at once.
        request->APT_EXEC_STATUS = kCancel;
        request->BYTES_DONE.clear();
        request->BYTES_TOTAL.clear();
        request->SPEED.clear();
        request->PROGRESS = 100;
        request->APT_PAUSE_STATUS = kNo;
        request->APT_CANCEL_STATUS = kYes;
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
    // Nothing reached the worker and the store was not written for it, so
    // only the pages learn of the failure, and the package shows the state
    // that the store still holds.
    task->APT_EXEC_STATUS = kFailed;
    task->progressText = reason;
    task->PROGRESS = 0;
    task->APT_PAUSE_STATUS = kNo;
    task->APT_CANCEL_STATUS = kNo;
    const int command = commandOf(*task);
    if (command == AptCommand::Pause || command == AptCommand::Cancel) {
        m_queues.remove(task);
    } else if (m_queues.queueOf(task) == AptTaskQueues::RepoQueue) {
        m_queues.remove(task);
        if (command == AptCommand::Update)
            updateProgress(QString(), -1);
    } else {
        const SoftwareModel row = SoftwareDao().findByPackageName(task->software);
        task->softwareStatus = row.packageName.isEmpty() ? qint16(1) : row.status;
        m_queues.removeTasksOf(task->software);
    }
    notifyPages(task);
}

AptTask APTTaskManager::endRequest(const AptTask &request)
{
    // The answer to a pause or cancel ends only the request; the task it
    // was meant for goes on and reports for itself.
    m_queues.remove(request);
    execNextAPTTask();
    return request;
}

void APTTaskManager::finishTask(const AptTask &task)
{
    m_queues.removeTasksOf(task->software);
    m_busy = false;
    execNextAPTTask();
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
        emitDownloadProgress(QString::number(datagram.downloadRate()), task->SPEED);
    else
        emitDownloadProgress(QString(), kNo);

    const AptTask shown = dispatch(task);
    notifyPages(shown);
    if (datagram.status() == QLatin1String("success"))
        applyFglrxRule(shown);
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
    int status = statusOf(*task);
    // The worker's "cancel" status: a stopped download counts as done.
    if (status == AptStatus::Cancelled)
        status = AptStatus::Success;
    const int command = commandOf(*task);
    if (status == AptStatus::CacheBroken) {
        qCDebug(tasksLog) << "EXEC_CACHEBROKEN######";
        // A package system that needs repair is told on the task's record
        // and the repair is offered; the dialog is for the rest.
        if (!task->progressText.startsWith(WorkerNote::needsRepairText()))
            emit cacheBroken();
        return task;
    }
    if (status == AptStatus::InProgress && command == AptCommand::Update && !m_lockWaitShown)
        showListUpdateProgress(*task);
    if (status == AptStatus::Success) {
        switch (command) {
        case AptCommand::Cancel:
            return finishCancel(task);
        case AptCommand::Pause:
            return finishPause(task);
        case AptCommand::AddRepository:
            useAddedRepository();
            break;
        case AptCommand::Update:
            updateProgress(tr("软件源更新完成"), 17);
            break;
        default:
            break;
        }
    }
    const TaskOutcome *outcome = TaskOutcomeTable::find(status, command);
    // Pending, paused and unknown words: nothing to do.
    return outcome ? applyOutcome(task, *outcome) : task;
}

void APTTaskManager::notifyPages(const AptTask &task)
{
    emit taskChanged(*task);
}

// ---- Outcomes -------------------------------------------------------------

AptTask APTTaskManager::applyOutcome(const AptTask &task, const TaskOutcome &outcome)
{
    using Then = TaskOutcome::Then;
    if (outcome.then == Then::EndRequest)
        return endRequest(task);
    writeStore(*task, outcome);
    // A task that changed the record may have changed what waits for an
    // upgrade: the counter follows the store, not the next periodic check.
    if (outcome.store != TaskOutcome::Store::Keep)
        emit upgradeCountChanged(SoftwareDao().countUpgradable());
    if (outcome.shownStatus == TaskOutcome::Restored)
        task->softwareStatus = task->restoreStatus;
    else if (outcome.shownStatus != TaskOutcome::Unchanged)
        task->softwareStatus = outcome.shownStatus;
    if (outcome.shortcut == TaskOutcome::Shortcut::Create)
        queueShortcutCreation(task->software);
    else if (outcome.shortcut == TaskOutcome::Shortcut::Remove)
        queueShortcutRemoval(task->extraArgs);
    if (outcome.upgradeListStale)
        callListUpgradeSoftwares();
    if (outcome.clearsListUpdateProgress)
        updateProgress(QString(), -1);
    switch (outcome.then) {
    case Then::Finish:
        finishTask(task);
        break;
    case Then::KeepListed:
        // The task stays listed with its status, so the pages can offer a
        // retry. A pause or cancel sent for it has nothing left to stop;
        // left pending it would be sent again as the oldest task.
        m_queues.removeRequestsOf(task->software);
        m_busy = false;
        execNextAPTTask();
        break;
    default:
        break;
    }
    return task;
}

void APTTaskManager::writeStore(const ISoftwareModel &task, const TaskOutcome &outcome)
{
    SoftwareDao dao;
    switch (outcome.store) {
    case TaskOutcome::Store::DeleteRow:
        dao.deleteByPackageName(task.software);
        break;
    case TaskOutcome::Store::SetStatus:
        dao.setStatusByPackageName(task.software, outcome.storedStatus);
        break;
    case TaskOutcome::Store::RestoreStatus:
        dao.setStatusByPackageName(task.software, task.restoreStatus);
        break;
    case TaskOutcome::Store::MarkInstalled:
        markInstalled(task);
        break;
    case TaskOutcome::Store::WriteUpgraded: {
        const SoftwareModel row = InstalledRecord::fromEntry(task, SoftwareStatus::Upgraded,
                                                             InstalledApplications::commandOf(task.software));
        // The row may have gone meanwhile (a reconciliation while dpkg was
        // half-way); the package is on the machine now.
        if (task.software.isEmpty())
            break;   // a report that no task of the program waits for
        if (dao.findByPackageName(task.software).packageName.isEmpty())
            dao.insert(row);
        else
            dao.update(row);
        break;
    }
    case TaskOutcome::Store::Keep:
        return;
    }
    UserTaskDao().forget(task.software);
}

void APTTaskManager::showListUpdateProgress(const ISoftwareModel &task)
{
    const QString percent = task.BYTES_TOTAL.toInt() == 0
        ? QStringLiteral("100")
        : QString::number(task.BYTES_DONE.toLongLong() * 100 / task.BYTES_TOTAL.toLongLong());
    updateProgress(QStringLiteral("(%1%)").arg(percent) + task.progressText, 16);
}

// A cancel that the worker carried out: the store goes back to what it was
// before the task it stopped.
AptTask APTTaskManager::finishCancel(const AptTask &task)
{
    SoftwareDao dao;
    const AptTask work = m_queues.findWorkTask(task->software);
    switch (commandOf(*work)) {
    case AptCommand::Remove:
        // The row first, so the refreshed list shows it restored.
        dao.setStatusByPackageName(task->software, task->restoreStatus);
        callListUpgradeSoftwares();
        break;
    case AptCommand::Upgrade:
        dao.setStatusByPackageName(task->software, SoftwareStatus::Upgradable);
        callListUpgradeSoftwares();
        break;
    case AptCommand::Install:
        dao.deleteByPackageName(task->software);
        break;
    default:
        break;
    }
    UserTaskDao().forget(task->software);
    task->softwareStatus = SoftwareStatus::Cancelled;
    finishTask(task);
    return task;
}

// A paused task stays queued; the answered request does not.
AptTask APTTaskManager::finishPause(const AptTask &task)
{
    const AptTask work = m_queues.findWorkTask(task->software);
    work->softwareStatus = SoftwareStatus::Paused;
    work->APT_EXEC_STATUS = QStringLiteral("paused");
    task->softwareStatus = SoftwareStatus::Paused;
    m_queues.remove(task);
    m_busy = false;
    execNextAPTTask();
    return work;
}

// The repository on removable media is now APT's source: the package lists
// are read again and the catalogue connection follows it.
void APTTaskManager::useAddedRepository()
{
    update();
    if (catalogueDbPath.isEmpty())
        qCDebug(tasksLog) << "no catalogue file known: db2_connection left as it is";
    else
        addConnection(DbConnection::Catalogue, catalogueDbPath);
    emit localSourceActivated();
}

void APTTaskManager::markInstalled(const ISoftwareModel &task)
{
    const QString &packageName = task.software;
    SoftwareDao dao;
    // Now that the package is on the machine its desktop entry gives the
    // record's command.
    SoftwareModel row = dao.findByPackageName(packageName);
    if (row.packageName.isEmpty()) {
        // The row went while the task ran (a task recovered at start whose
        // row a reconciliation took): the package is installed now.
        if (!packageName.isEmpty())
            dao.insert(InstalledRecord::fromEntry(task, SoftwareStatus::Installed,
                                                  InstalledApplications::commandOf(packageName)));
        return;
    }
    row.status = SoftwareStatus::Installed;
    row.cmd = InstalledApplications::commandOf(packageName);
    dao.update(row);
}

void APTTaskManager::applyFglrxRule(const AptTask &task)
{
    if (task->software != QLatin1String("fglrx") || task->APT_CMD != kRemove || !bFglrxUpgrade)
        return;
    bFglrxUpgrade = false;
    installSoftware(QStringLiteral("fglrx"), QString());
}

// ---- Desktop shortcuts ----------------------------------------------------

bool APTTaskManager::bDesktopDisplay(const QString &desktopFilePath)
{
    return DesktopShortcuts::bDesktopDisplay(desktopFilePath);
}

bool APTTaskManager::createShorcut(const QString &pkgName)
{
    return DesktopShortcuts(m_shortcutRunner).createShorcut(pkgName);
}

bool APTTaskManager::rmShorcut(const QStringList &desktopFilenameList)
{
    return DesktopShortcuts(m_shortcutRunner).rmShorcut(desktopFilenameList);
}

void APTTaskManager::queueShortcutCreation(const QString &packageName)
{
    bool wanted;
    {
        QMutexLocker lock(&configMutex);
        wanted = bCreateDesktop;
    }
    if (!wanted)
        return;
    const DesktopShortcuts shortcuts(m_shortcutRunner);
    m_shortcutThread.start([shortcuts, packageName] { shortcuts.createShorcut(packageName); });
}

void APTTaskManager::queueShortcutRemoval(const QStringList &desktopFiles)
{
    if (desktopFiles.isEmpty())
        return;
    const DesktopShortcuts shortcuts(m_shortcutRunner);
    m_shortcutThread.start([shortcuts, desktopFiles] { shortcuts.rmShorcut(desktopFiles); });
}

// ---- Notifications --------------------------------------------------------

void APTTaskManager::updateProgress(const QString &text, int status)
{
    emit progressLine(text, status);
}

// While the worker waits for another program's dpkg or APT lock the status
// line says so; the first report that no longer waits takes it down.
void APTTaskManager::showLockWait(const ISoftwareModel &task, bool waiting)
{
    if (waiting) {
        m_lockWaitShown = true;
        updateProgress(task.progressText, kProgressShown);
    } else if (m_lockWaitShown) {
        m_lockWaitShown = false;
        updateProgress(QString(), kProgressHidden);
    }
}

void APTTaskManager::emitDownloadProgress(const QString &rate, const QString &speed)
{
    emit downloadProgress(rate, speed);
}

void APTTaskManager::callListUpgradeSoftwares()
{
    emit upgradeListStale();
}
