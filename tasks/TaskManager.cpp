#include "tasks/TaskManager.h"

#include "bridge/PageFunctions.h"
#include "bridge/PageScriptCaller.h"
#include "bridge/PageTrust.h"
#include "store/SoftwareDao.h"
#include "tasks/TaskInfo.h"
#include "store/SoftwareStatus.h"

#include <QAbstractButton>
#include <QDebug>
#include <QIODevice>
#include <QTimer>
#include <QWebFrame>

TaskManager::TaskManager(QObject *parent)
    : QObject(parent)
{
}

void TaskManager::setPageScriptCaller(PageScriptCaller *caller)
{
    m_pageScriptCaller = caller;
}

void TaskManager::setWebFrame(QWebFrame *frame)
{
    m_frame = frame;
}

void TaskManager::setCountButton(QAbstractButton *button)
{
    m_countButton = button;
}

void TaskManager::setCommandDevice(QIODevice *device)
{
    m_device = device;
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

void TaskManager::installTask(const QString &softwareId, const QString &packageName, const QString &version,
                              QNetworkAccessManager *manager)
{
    Q_UNUSED(version)
    addTask(softwareId, packageName, QStringLiteral("install"));
    SoftwareDao().reportSoftwareAction(softwareId, QStringLiteral("install"), manager);
}

void TaskManager::updateTask(const QString &softwareId, const QString &packageName, QNetworkAccessManager *manager)
{
    Q_UNUSED(manager)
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
    if (m_countButton) {
        m_countButton->setText(QString::number(m_list.size()));
        m_countButton->setVisible(!m_list.isEmpty());
    }
    TaskInfo *next = m_list.first();
    if (!next)
        return true;
    if (next->started)
        return false;
    m_current = next;
    next->started = true;
    writeLine(next->command, next->packageName);
    return false;
}

void TaskManager::writeLine(const QString &command, const QString &packageName)
{
    if (!m_device || !m_device->isWritable()) {
        qDebug() << "task list: no command device for" << command << packageName;
        return;
    }
    QString name = packageName;
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_device->write((command + QLatin1Char(' ') + name + QStringLiteral("\r\n")).toLatin1());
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
    evaluate(removeTrCall(id));
    runNext();
}

// ---- Cancelling -----------------------------------------------------------

bool TaskManager::cancelTask(const QString &taskId)
{
    TaskInfo *task = m_list.find(taskId);
    if (!task) {
        SoftwareDao().deleteBySoftwareId(taskId.toLongLong());
        evaluate(removeTrCall(taskId));
        return true;
    }
    restoreStore(*task);
    // A task whose line went out runs in the engine: stop it there too. Its
    // button then follows the engine's reports (cancelling, then cancelled,
    // upon which the page asks for the stored state; or the task's own end
    // when the worker could no longer stop it). A waiting task never reached
    // the engine, so its button is told here.
    if (task->started)
        writeLine(QStringLiteral("cancel"), task->packageName);
    else
        showStoredState(task->packageName);
    if (m_current == task)
        m_current = nullptr;
    m_list.remove(taskId);
    evaluate(removeTrCall(taskId));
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
        evaluate(updatingTaskListCall({task->id, QString::number(row.categoryId), QString::number(row.softwareId),
                                       row.packageName, row.title, QString::number(task->percent), task->state,
                                       QString::number(row.size), task->command}));
    }
}

QString TaskManager::removeTrCall(const QString &taskId)
{
    return PageFunctions::call(PageFunctions::removeTr, PageScriptCaller::scriptString(taskId));
}

QString TaskManager::updatingTaskListCall(const QStringList &values)
{
    QStringList literals;
    for (const QString &value : values)
        literals << PageScriptCaller::scriptString(value);
    return PageFunctions::call(PageFunctions::updatingTaskList, literals.join(QLatin1Char(',')));
}

void TaskManager::evaluate(const QString &script) const
{
    // The task rows are for the program's own pages only.
    if (PageTrust::isProgramFrame(m_frame))
        m_frame->evaluateJavaScript(script);
}

// Pages find a button by its package name, so the state goes out under the
// name, with the code the window's status check sends for the same row.
void TaskManager::showStoredState(const QString &packageName) const
{
    if (m_pageScriptCaller)
        m_pageScriptCaller->updateButtunStatus(packageName, buttonCodeOf(SoftwareDao().findByPackageName(packageName)));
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
