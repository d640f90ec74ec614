#include "tasks/APTTaskManager.h"

#include "store/DbConnection.h"
#include "base/Globals.h"
#include "store/ISoftwareDao.h"
#include "store/SoftwareDao.h"
#include "tasks/InstalledApplications.h"
#include "tasks/AptCodeTable.h"
#include "tasks/AptDatagram.h"
#include "store/SoftwareStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUdpSocket>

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
const QString kFailed = QStringLiteral("failed");
const char kTokenVariable[] = "SWC_WORKER_TOKEN";

// Starting python takes milliseconds; this only bounds a hung fork.
const int kWorkerStartTimeoutMs = 5000;

// Datagrams are handled in slices of this length; the rest waits for the
// next turn of the event loop, so a burst never stalls the GUI thread.
const qint64 kReadSliceMs = 20;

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
    , m_port(port)
{
    m_shortcutThread.setMaxThreadCount(1);
    // Without the port the worker is not started at all: its reports,
    // token included, would go to whoever holds the port.
    if (openChannel())
        startWorker();
}

APTTaskManager::~APTTaskManager()
{
    delete m_udpSocket;
    if (m_aptProcess) {
        m_aptProcess->disconnect(this);
        m_aptProcess->kill();
        m_aptProcess->close();
        m_aptProcess->deleteLater();
    }
    m_shortcutThread.waitForDone();
}

bool APTTaskManager::openChannel()
{
    if (m_udpSocket && m_udpSocket->state() == QAbstractSocket::BoundState)
        return true;
    delete m_udpSocket;
    m_udpSocket = new QUdpSocket;
    connect(m_udpSocket, &QUdpSocket::readyRead, this, &APTTaskManager::udpSocket_readDatagram);
    // Not shared: with the address reusable, another user's socket could
    // bind the same port and receive the worker's datagrams.
    if (m_udpSocket->bind(QHostAddress::LocalHost, m_port, QAbstractSocket::DontShareAddress)) {
        if (m_port == 0)
            m_port = m_udpSocket->localPort();   // any free port: the worker is told which
        return true;
    }
    qDebug() << "APT task manager: cannot bind 127.0.0.1 port" << m_port << m_udpSocket->errorString();
    m_failureReason = tr("无法接收软件任务的进度：本机端口 %1 已被其他程序占用").arg(m_port);
    return false;
}

const QString APTTaskManager::defaultInterpreter = QStringLiteral("/usr/bin/python3");

namespace {
QString workerInterpreter = APTTaskManager::defaultInterpreter;
}

void APTTaskManager::setWorkerInterpreter(const QString &interpreter)
{
    workerInterpreter = interpreter;
}

void APTTaskManager::startWorker()
{
    m_token = AptChannelToken::generate();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kTokenVariable), QString::fromLatin1(m_token.text()));
    QProcess *process = new QProcess;
    m_aptProcess = process;
    process->setProcessEnvironment(environment);
    // Its output goes where the program's own goes: a pipe that nobody
    // reads would fill during a long apt run and block the worker.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode) { workerFinished(process, exitCode); });
    process->start(workerInterpreter,
                   {programDir() + QStringLiteral("/apt-get-bash.py"), QString::number(m_port)},
                   QIODevice::ReadWrite);
}

bool APTTaskManager::ensureWorker()
{
    // A worker that ended was already handled by workerFinished; one that
    // is not running here never started.
    if (m_aptProcess && m_aptProcess->state() == QProcess::NotRunning)
        discardWorker();
    if (!m_aptProcess)
        startWorker();
    // A missing interpreter may fail the start at once (NotRunning) or
    // only while it is being started.
    const bool started = m_aptProcess->state() == QProcess::Running
                         || (m_aptProcess->state() == QProcess::Starting
                             && m_aptProcess->waitForStarted(kWorkerStartTimeoutMs));
    if (!started) {
        qDebug() << "APT task manager: cannot start the worker:" << m_aptProcess->errorString();
        m_failureReason = tr("无法启动软件任务进程");
        discardWorker();
        return false;
    }
    return true;
}

void APTTaskManager::discardWorker()
{
    m_aptProcess->disconnect(this);
    m_aptProcess->deleteLater();
    m_aptProcess = nullptr;
}

void APTTaskManager::workerFinished(QProcess *process, int exitCode)
{
    if (process != m_aptProcess)
        return;
    qDebug() << "APT task manager: the worker ended with exit code" << exitCode;
    discardWorker();
    // The next task line starts a new worker.
    failRunningTasks(tr("软件任务进程意外退出"));
}

void APTTaskManager::failRunningTasks(const QString &reason)
{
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

bool APTTaskManager::isWorkerRunning() const
{
    return m_aptProcess && m_aptProcess->state() != QProcess::NotRunning;
}

bool APTTaskManager::isChannelOpen() const
{
    return m_udpSocket && m_udpSocket->state() == QAbstractSocket::BoundState;
}

quint16 APTTaskManager::port() const
{
    return m_port;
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

qint64 APTTaskManager::installedTimeOf(const QString &packageName)
{
    const QFileInfo list(QStringLiteral("/var/lib/dpkg/info/") + packageName + QStringLiteral(".list"));
    return list.exists() ? list.metadataChangeTime().toMSecsSinceEpoch() : now();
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

void APTTaskManager::removeSoftware(const QString &name, const QString &version,
                                    const QStringList &desktopFiles)
{
    makePackageTask(PackageOperation::Remove, name, version, desktopFiles);
}

void APTTaskManager::makePackageTask(PackageOperation operation, const QString &name,
                                     const QString &version, const QStringList &desktopFiles)
{
    if (isAlreadyQueued(operation, name))
        return;
    m_queues.removeTasksOf(name, AptStatus::DownloadFailed);
    const AptTask task = taskFromCatalogue(name, version);
    AptTaskQueues::Queue queue = AptTaskQueues::InstallQueue;
    switch (operation) {
    case PackageOperation::Install:
        task->softwareStatus = SoftwareStatus::Installing;
        task->APT_CMD = kInstall;
        break;
    case PackageOperation::Upgrade:
        task->softwareStatus = SoftwareStatus::Upgrading;
        task->APT_CMD = kUpgrade;
        queue = AptTaskQueues::UpgradeQueue;
        break;
    case PackageOperation::Remove:
        task->softwareStatus = SoftwareStatus::Removing;
        task->APT_CMD = kRemove;
        task->extraArgs = desktopFiles;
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

bool APTTaskManager::isAlreadyQueued(PackageOperation operation, const QString &name) const
{
    // One package, one task at a time, whoever asks: a second request would
    // drop the running task's record and send the worker a second root line
    // for the same package. A paused or failed task may be asked again.
    const AptTask active = m_queues.activeWorkTask(name);
    if (!active)
        return false;
    static const char *const words[] = {"install", "upgrade", "remove"};
    qDebug().noquote() << "APT task manager:" << words[int(operation)] << name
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

SoftwareModel APTTaskManager::installedRow(const ISoftwareModel &task, qint16 status)
{
    SoftwareModel row;
    row.packageName = task.software;
    row.softwareId = task.id;
    row.title = task.title;
    row.cv = task.cversion;
    row.installedTime = installedTimeOf(task.software);
    row.ignored = 0;
    row.nv = task.cversion;
    row.size = task.size;
    row.status = status;
    row.lastUsedTime = now();
    // The package's own installed desktop entry, never the catalogue's text.
    row.cmd = InstalledApplications::commandOf(task.software);
    row.method = task.method;
    row.categoryId = task.categoryId;
    row.sys = task.isSys;
    row.short_desc = task.short_desc;
    row.record = 1;
    return row;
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
            dao.insert(installedRow(task, SoftwareStatus::Installing));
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
}

void APTTaskManager::update()
{
    makeRepositoryTask(kUpdate, QString());
}

void APTTaskManager::addRepository(const QString &repositoryLine)
{
    makeRepositoryTask(kAddRepository, repositoryLine);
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
    const bool repository = task.software == kAddRepository || task.software == kUpdate;
    const QString argument = oneLine(repository ? task.aptArgs : task.software);
    const QString line = oneLine(task.APT_CMD) + QLatin1Char(' ') + argument + QStringLiteral("\r\n");
    if (!openChannel() || !ensureWorker())
        return -1;
    const qint64 written = m_aptProcess->write(line.toLatin1());
    if (written == -1)
        m_failureReason = tr("无法把任务交给软件任务进程");
    return written;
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
        rejectTask(m_queues.oldestTaskWithStatus(AptStatus::Pending), m_failureReason);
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

void APTTaskManager::udpSocket_readDatagram()
{
    // Reads what is pending, for at most one slice. Datagrams left over keep
    // the socket readable, so its notifier calls again on the next turn of
    // the event loop; reading only here (never from a timer) keeps the
    // socket's notification state consistent.
    QElapsedTimer slice;
    slice.start();
    while (m_udpSocket->hasPendingDatagrams() && slice.elapsed() < kReadSliceMs) {
        const qint64 size = m_udpSocket->pendingDatagramSize();
        QByteArray bytes(int(qMax<qint64>(size, 0)), '\0');
        const qint64 read = m_udpSocket->readDatagram(bytes.data(), bytes.size());
        if (read < 0) {
            qDebug() << "APT task manager: reading a datagram failed:" << m_udpSocket->errorString();
            m_busy = false;
            return;
        }
        bytes.truncate(int(read));
        if (!m_token.strip(&bytes)) {
            if (m_droppedDatagrams++ % 1000 == 0)
                qDebug() << "APT task manager: datagram without the worker's token dropped (" << m_droppedDatagrams
                         << "so far)";
            continue;
        }
        handleDatagram(bytes);
    }
}

void APTTaskManager::handleDatagram(const QByteArray &bytes)
{
    AptDatagram datagram;
    QString error;
    if (!AptDatagram::parse(bytes, &datagram, &error)) {
        qDebug().noquote() << error;
        return;
    }
    const AptTask task = taskForDatagram(datagram);
    const bool downloading = datagram.applyTo(task.data());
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
    switch (statusOf(*task)) {
    case AptStatus::InProgress:
        return handleInprogressAPTTask(task);
    case AptStatus::Success:
    case AptStatus::Cancelled:
        return handleSuccessAPTTask(task);
    case AptStatus::Failed:
        return handleFailedAPTTask(task);
    case AptStatus::NotAuthorized:
        return handleNotAuthorizedAPTTask(task);
    case AptStatus::AlreadyInstalled:
        return handleAlreadyInstalledAPTTask(task);
    case AptStatus::NotInstalled:
        return handleNotInstalledAPTTask(task);
    case AptStatus::UpToDate:
        return handleUptodateAPTTask(task);
    case AptStatus::DownloadFailed:
        return handleDownloadFailedAPTTask(task);
    case AptStatus::RepoDownloadFailed:
        return handleRepoDownloadFailedAPTTask(task);
    case AptStatus::CacheBroken:
        return handleCacheBrokenAPTTask(task);
    default:
        // pending, paused and unknown words: nothing to do.
        return task;
    }
}

void APTTaskManager::notifyPages(const AptTask &task)
{
    emit taskChanged(*task);
}

// ---- Handlers -------------------------------------------------------------

AptTask APTTaskManager::handleInprogressAPTTask(const AptTask &task)
{
    switch (commandOf(*task)) {
    case AptCommand::Install:
        task->softwareStatus = SoftwareStatus::Installing;
        break;
    case AptCommand::Remove:
        task->softwareStatus = SoftwareStatus::Removing;
        break;
    case AptCommand::Upgrade:
        task->softwareStatus = SoftwareStatus::Upgrading;
        break;
    case AptCommand::Cancel:
        task->softwareStatus = SoftwareStatus::Cancelling;
        break;
    case AptCommand::Pause:
        task->softwareStatus = SoftwareStatus::Pausing;
        break;
    case AptCommand::Update: {
        const QString percent = task->BYTES_TOTAL.toInt() == 0
            ? QStringLiteral("100")
            : QString::number(task->BYTES_DONE.toLongLong() * 100 / task->BYTES_TOTAL.toLongLong());
        updateProgress(QStringLiteral("(%1%)").arg(percent) + task->progressText, 16);
        break;
    }
    default:
        break;
    }
    return task;
}

AptTask APTTaskManager::handleSuccessAPTTask(const AptTask &task)
{
    SoftwareDao dao;
    switch (commandOf(*task)) {
    case AptCommand::Install:
        markInstalled(task->software);
        task->softwareStatus = SoftwareStatus::Installed;
        queueShortcutCreation(task->software);
        break;
    case AptCommand::Remove:
        dao.deleteByPackageName(task->software);
        queueShortcutRemoval(task->extraArgs);
        task->softwareStatus = SoftwareStatus::Removed;
        break;
    case AptCommand::Upgrade:
        dao.update(installedRow(*task, SoftwareStatus::Upgraded));
        task->softwareStatus = SoftwareStatus::Upgraded;
        queueShortcutCreation(task->software);
        break;
    case AptCommand::Cancel: {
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
        task->softwareStatus = SoftwareStatus::Cancelled;
        break;
    }
    case AptCommand::Pause: {
        const AptTask work = m_queues.findWorkTask(task->software);
        work->softwareStatus = SoftwareStatus::Paused;
        work->APT_EXEC_STATUS = QStringLiteral("paused");
        task->softwareStatus = SoftwareStatus::Paused;
        // A paused task stays queued; the answered request does not.
        m_queues.remove(task);
        m_busy = false;
        execNextAPTTask();
        return work;
    }
    case AptCommand::AddRepository:
        update();
        if (catalogueDbPath.isEmpty())
            qDebug() << "no catalogue file known: db2_connection left as it is";
        else
            addConnection(DbConnection::Catalogue, catalogueDbPath);
        emit localSourceActivated();
        break;
    case AptCommand::Update:
        updateProgress(tr("软件源更新完成"), 17);
        break;
    default:
        break;
    }
    finishTask(task);
    return task;
}

AptTask APTTaskManager::handleFailedAPTTask(const AptTask &task)
{
    return rollBackAPTTask(task, Outcome::Failed);
}

AptTask APTTaskManager::handleNotAuthorizedAPTTask(const AptTask &task)
{
    return rollBackAPTTask(task, Outcome::Refused);
}

// A task that did not happen: the store and the record go back to what
// they were before it. A removal the user refused to authorise shows as
// cancelled; a failed list update clears the status bar's progress.
AptTask APTTaskManager::rollBackAPTTask(const AptTask &task, Outcome outcome)
{
    SoftwareDao dao;
    switch (commandOf(*task)) {
    case AptCommand::Pause:
    case AptCommand::Cancel:
        return endRequest(task);
    case AptCommand::Install:
        dao.deleteByPackageName(task->software);
        task->softwareStatus = SoftwareStatus::NotInstalled;
        break;
    case AptCommand::Remove:
        dao.setStatusByPackageName(task->software, task->restoreStatus);
        task->softwareStatus = outcome == Outcome::Refused ? qint16(SoftwareStatus::Cancelled) : task->restoreStatus;
        callListUpgradeSoftwares();
        break;
    case AptCommand::Upgrade:
        dao.setStatusByPackageName(task->software, SoftwareStatus::Upgradable);
        task->softwareStatus = SoftwareStatus::Upgradable;
        break;
    case AptCommand::Update:
        if (outcome == Outcome::Failed)
            updateProgress(QString(), -1);
        break;
    default:
        break;
    }
    finishTask(task);
    return task;
}

void APTTaskManager::markInstalled(const QString &packageName)
{
    SoftwareDao dao;
    // Now that the package is on the machine its desktop entry gives the
    // record's command.
    SoftwareModel row = dao.findByPackageName(packageName);
    if (row.packageName.isEmpty())
        return;
    row.status = SoftwareStatus::Installed;
    row.cmd = InstalledApplications::commandOf(packageName);
    dao.update(row);
}

AptTask APTTaskManager::handleAlreadyInstalledAPTTask(const AptTask &task)
{
    if (commandOf(*task) == AptCommand::Install) {
        SoftwareDao().setStatusByPackageName(task->software, SoftwareStatus::Installed);
        task->softwareStatus = SoftwareStatus::Installed;
    }
    finishTask(task);
    return task;
}

AptTask APTTaskManager::handleNotInstalledAPTTask(const AptTask &task)
{
    const int command = commandOf(*task);
    if (command == AptCommand::Remove || command == AptCommand::Upgrade) {
        SoftwareDao().deleteByPackageName(task->software);
        task->softwareStatus = SoftwareStatus::Removed;
    }
    finishTask(task);
    return task;
}

AptTask APTTaskManager::handleUptodateAPTTask(const AptTask &task)
{
    if (commandOf(*task) == AptCommand::Upgrade) {
        SoftwareDao().setStatusByPackageName(task->software, SoftwareStatus::Upgraded);
        task->softwareStatus = SoftwareStatus::Upgraded;
    }
    finishTask(task);
    return task;
}

AptTask APTTaskManager::handleDownloadFailedAPTTask(const AptTask &task)
{
    SoftwareDao dao;
    switch (commandOf(*task)) {
    case AptCommand::Install:
        dao.deleteByPackageName(task->software);
        task->softwareStatus = SoftwareStatus::NotInstalled;
        break;
    case AptCommand::Upgrade:
        dao.setStatusByPackageName(task->software, SoftwareStatus::Upgradable);
        task->softwareStatus = SoftwareStatus::Upgradable;
        break;
    default:
        break;
    }
    // The task stays listed with its status, so the pages can offer a retry.
    // A pause or cancel sent for it has nothing left to stop; left pending
    // it would be sent again as the oldest task.
    m_queues.removeRequestsOf(task->software);
    m_busy = false;
    execNextAPTTask();
    return task;
}

AptTask APTTaskManager::handleRepoDownloadFailedAPTTask(const AptTask &task)
{
    if (commandOf(*task) == AptCommand::Update)
        updateProgress(QString(), -1);
    finishTask(task);
    return task;
}

AptTask APTTaskManager::handleCacheBrokenAPTTask(const AptTask &task)
{
    qDebug() << "EXEC_CACHEBROKEN######";
    emit cacheBroken();
    return task;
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

void APTTaskManager::emitDownloadProgress(const QString &rate, const QString &speed)
{
    emit downloadProgress(rate, speed);
}

void APTTaskManager::callListUpgradeSoftwares()
{
    emit upgradeListStale();
}
