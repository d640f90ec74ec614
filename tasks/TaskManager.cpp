#include "tasks/TaskManager.h"

#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/PackageTaskRequests.h"
#include "tasks/TaskInfo.h"
#include "tasks/TasksLog.h"

#include <QDebug>
#include <QTimer>

TaskManager::TaskManager(QObject *parent)
    : QObject(parent)
{
}

void TaskManager::setRequests(PackageTaskRequests *requests)
{
    m_requests = requests;
}

const TaskList &TaskManager::taskList() const
{
    return m_list;
}

TaskInfo *TaskManager::currentTask() const
{
    return m_current;
}

// ---- Adding tasks ---------------------------------------------------------

TaskInfo *TaskManager::addTask(const QString &softwareId, const QString &packageName, const QString &command)
{
    TaskInfo *task = m_list.add(softwareId, packageName, command);
    runNext();
    return task;
}

void TaskManager::installTask(const QString &softwareId, const QString &packageName, const QString &version)
{
    Q_UNUSED(version)
    addTask(softwareId, packageName, QStringLiteral("install"));
}

void TaskManager::updateTask(const QString &softwareId, const QString &packageName)
{
    addTask(softwareId, packageName, QStringLiteral("update"));
    // Upgrading, as the engine records it: "installing" would make the next
    // start recover an upgrade as an install.
    SoftwareDao().setStatusBySoftwareId(softwareId.toLongLong(), 8);
}

void TaskManager::removeTask(const QString &softwareId, const QString &packageName)
{
    // Read before the line goes out: the engine marks the row as removing.
    const qint16 before = SoftwareDao().findBySoftwareId(softwareId.toLongLong()).status;
    TaskInfo *task = addTask(softwareId, packageName, QStringLiteral("remove"));
    // An upgradable or upgraded package stays so when its removal is cancelled.
    task->restoreStatus = (before == 7 || before == 9) ? before : qint16(3);
    SoftwareDao().setStatusBySoftwareId(softwareId.toLongLong(), 5);
}

// ---- Running --------------------------------------------------------------

bool TaskManager::runNext()
{
    emit countChanged(m_list.size());
    TaskInfo *next = m_list.first();
    if (!next)
        return true;
    if (next->started)
        return false;
    m_current = next;
    next->started = true;
    request(next->command, next->packageName);
    return false;
}

void TaskManager::request(const QString &command, const QString &packageName)
{
    if (!m_requests || packageName.isEmpty()) {
        qCDebug(tasksLog) << "task list: nowhere to ask for" << command << packageName;
        return;
    }
    if (command == QLatin1String("install"))
        m_requests->requestInstall(packageName);
    else if (command == QLatin1String("update"))
        m_requests->requestUpgrade(packageName);
    else if (command == QLatin1String("remove"))
        m_requests->requestRemoval(packageName);
    else if (command == QLatin1String("cancel"))
        m_requests->requestCancel(packageName);
}

bool TaskManager::endsTask(const ISoftwareModel &record)
{
    switch (record.softwareStatus) {
    case SoftwareStatus::Installing:
    case SoftwareStatus::Removing:
    case SoftwareStatus::Upgrading:
    case SoftwareStatus::Cancelling:
    case SoftwareStatus::Pausing:
    case SoftwareStatus::Paused: // stays in the engine's queue
        return false;
    default:
        return true;
    }
}

void TaskManager::taskRecordChanged(const ISoftwareModel &record)
{
    if (!m_current || !m_current->started || m_current->packageName != record.software || !endsTask(record))
        return;
    // Later, from the event loop: the engine may be reporting from inside
    // the very line this list is writing.
    const QString packageName = record.software;
    QTimer::singleShot(0, this, [this, packageName] { finishTaskOf(packageName); });
}

void TaskManager::finishTaskOf(const QString &packageName)
{
    if (!m_current || m_current->packageName != packageName)
        return;
    const QString id = m_current->id;
    m_list.remove(id);
    m_current = nullptr;
    emit taskRowRemoved(id);
    runNext();
}

// ---- Cancelling -----------------------------------------------------------

bool TaskManager::cancelTask(const QString &taskId)
{
    TaskInfo *task = m_list.find(taskId);
    if (!task) {
        SoftwareDao().deleteBySoftwareId(taskId.toLongLong());
        emit taskRowRemoved(taskId);
        return true;
    }
    restoreStore(*task);
    // A task whose line went out runs in the engine: stop it there too. Its
    // button then follows the engine's reports (cancelling, then cancelled,
    // upon which the page asks for the stored state; or the task's own end
    // when the worker could no longer stop it). A waiting task never reached
    // the engine, so its button is told here.
    if (task->started)
        request(QStringLiteral("cancel"), task->packageName);
    else
        showStoredState(task->packageName);
    if (m_current == task)
        m_current = nullptr;
    m_list.remove(taskId);
    emit taskRowRemoved(taskId);
    runNext();
    return false;
}

// Puts the installed-software row back as it was before the task.
void TaskManager::restoreStore(const TaskInfo &task)
{
    SoftwareDao dao;
    const qint64 softwareId = task.softwareId.toLongLong();
    if (task.command == QLatin1String("install"))
        dao.deleteBySoftwareId(softwareId);
    else if (task.command == QLatin1String("update"))
        dao.setStatusBySoftwareId(softwareId, SoftwareStatus::Upgradable);
    else if (task.command == QLatin1String("remove"))
        dao.setStatusBySoftwareId(softwareId, task.restoreStatus);
}

// ---- The page -------------------------------------------------------------

void TaskManager::sendTaskList()
{
    SoftwareDao dao;
    for (TaskInfo *task : m_list.tasks()) {
        const SoftwareModel row = dao.findBySoftwareId(task->softwareId.toLongLong());
        task->size = row.size;
        emit taskRowListed({task->id, QString::number(row.categoryId), QString::number(row.softwareId),
                            row.packageName, row.title, QString::number(task->percent), task->state,
                            QString::number(row.size), task->command});
    }
}

// Pages find a button by its package name, so the state goes out under the
// name, with the code the window's status check sends for the same row.
void TaskManager::showStoredState(const QString &packageName)
{
    emit buttonStateChanged(packageName, buttonCodeOf(SoftwareDao().findByPackageName(packageName)));
}

int TaskManager::buttonCodeOf(const SoftwareModel &row)
{
    if (row.packageName.isEmpty())
        return SoftwareStatus::NotInstalled;
    if (SoftwareDao::isInstalling(row.status))
        return SoftwareStatus::Installing;
    if (SoftwareDao::isInstalled(row.status))
        return SoftwareStatus::Installed;
    if (SoftwareDao::isUpdated(row.status))
        return SoftwareStatus::Upgradable;
    if (SoftwareDao::isUninstalling(row.status))
        return SoftwareStatus::Removing;
    return SoftwareStatus::NotInstalled;
}
