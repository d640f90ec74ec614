/*
 * Keeps tasks in a list it owns: add creates them with the next id, remove and the destructor
 * delete them, and lookups scan the list in order.
 */
#include "tasks/TaskList.h"

#include "tasks/TaskInfo.h"

TaskList::TaskList(QObject *parent)
    : QObject(parent)
{
}

TaskList::~TaskList()
{
    qDeleteAll(m_tasks);
}

TaskInfo *TaskList::add(const QString &softwareId, const QString &packageName, const QString &command)
{
    // Ids are never reused: after tasks 15 and 16, removing 16 still makes the next id 17.
    auto *task = new TaskInfo(QString::number(m_nextId++), softwareId, packageName, command);
    m_tasks.append(task);
    return task;
}

bool TaskList::remove(const QString &id)
{
    TaskInfo *task = find(id);
    if (!task)
        return false;
    m_tasks.removeOne(task);
    delete task;
    return true;
}

TaskInfo *TaskList::find(const QString &id) const
{
    for (TaskInfo *task : m_tasks) {
        if (task->id == id)
            return task;
    }
    return nullptr;
}

TaskInfo *TaskList::first() const
{
    // Null on an empty list.
    return m_tasks.isEmpty() ? nullptr : m_tasks.first();
}

const QList<TaskInfo *> &TaskList::tasks() const
{
    return m_tasks;
}

int TaskList::size() const
{
    return m_tasks.size();
}

bool TaskList::isEmpty() const
{
    return m_tasks.isEmpty();
}
