/*
 * Keeps the engine's tasks in four lists indexed by Queue and answers lookups over them by name,
 * command word and status code. Status and command words are turned into codes through
 * AptCodeTable before they are compared. findTask and findWorkTask also change the lists: older
 * tasks of the name are folded into the newest and removed, so such a lookup can lower count().
 * Tasks are shared pointers, so membership and removal compare records by identity, not by
 * content.
 */
#include "tasks/AptTaskQueues.h"

#include "tasks/AptCodeTable.h"

#include <QtGlobal>

#include <algorithm>

void AptTaskQueues::append(Queue queue, const AptTask &task)
{
    m_lists[queue].append(task);
}

void AptTaskQueues::remove(const AptTask &task)
{
    removeTask(task);
}

// Lists are tried from install to repository, and the first one holding the record wins.
AptTaskQueues::Queue AptTaskQueues::queueOf(const AptTask &task) const
{
    for (int queue = InstallQueue; queue < QueueCount; ++queue) {
        if (m_lists[queue].contains(task))
            return Queue(queue);
    }
    return QueueCount;
}

QList<AptTask> AptTaskQueues::allTasks() const
{
    QList<AptTask> all;
    for (const QList<AptTask> &list : m_lists)
        all += list;
    return all;
}

int AptTaskQueues::count() const
{
    int total = 0;
    for (const QList<AptTask> &list : m_lists)
        total += list.size();
    return total;
}

// The strict "<" keeps the first match on a tie, which means the earlier list and then the earlier
// position. With no match the caller gets a fresh record, never null.
AptTask AptTaskQueues::oldestTaskWithStatus(int statusCode) const
{
    const AptCodeTable &statuses = AptCodeTable::statusCodes();
    AptTask oldest;
    for (const QList<AptTask> &list : m_lists) {
        for (const AptTask &task : list) {
            if (statuses.code(task->APT_EXEC_STATUS) != statusCode)
                continue;
            if (!oldest || task->queuedTime < oldest->queuedTime)
                oldest = task;
        }
    }
    return oldest ? oldest : newTask();
}

AptTask AptTaskQueues::findTask(const QString &name)
{
    return findNewest(name, false);
}

AptTask AptTaskQueues::findWorkTask(const QString &name)
{
    return findNewest(name, true);
}

AptTask AptTaskQueues::findRequest(const QString &name, const QString &command) const
{
    const AptCodeTable &statuses = AptCodeTable::statusCodes();
    AptTask newest;
    for (const QList<AptTask> &list : m_lists) {
        for (const AptTask &task : list) {
            // The ">=" lets a later task of equal queuedTime replace the one found, so on a tie
            // the last in list order wins.
            if (task->software == name && task->APT_CMD == command
                && statuses.code(task->APT_EXEC_STATUS) == AptStatus::Pending
                && (!newest || task->queuedTime >= newest->queuedTime))
                newest = task;
        }
    }
    return newest;
}

AptTask AptTaskQueues::activeWorkTask(const QString &name) const
{
    const AptCodeTable &statuses = AptCodeTable::statusCodes();
    // The loop stops before RepoQueue, so a repository task is never returned. The first match in
    // list order wins, not the newest.
    for (int queue = InstallQueue; queue < RepoQueue; ++queue) {
        for (const AptTask &task : m_lists[queue]) {
            const int status = statuses.code(task->APT_EXEC_STATUS);
            if (task->software == name && !isRequest(*task)
                && (status == AptStatus::Pending || status == AptStatus::InProgress))
                return task;
        }
    }
    return AptTask();
}

AptTask AptTaskQueues::lastTaskIn(Queue queue, const QString &name) const
{
    const QList<AptTask> &list = m_lists[queue];
    // Scans backwards, so the most recently appended task of the name is found first.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i)->software == name)
            return list.at(i);
    }
    return AptTask();
}

bool AptTaskQueues::hasTaskInProgress() const
{
    const AptCodeTable &statuses = AptCodeTable::statusCodes();
    for (const QList<AptTask> &list : m_lists) {
        for (const AptTask &task : list) {
            if (statuses.code(task->APT_EXEC_STATUS) == AptStatus::InProgress)
                return true;
        }
    }
    return false;
}

void AptTaskQueues::removeTasksOf(const QString &name)
{
    for (QList<AptTask> &list : m_lists)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const AptTask &task) { return task->software == name; }),
                   list.end());
}

void AptTaskQueues::removeRequestsOf(const QString &name)
{
    for (QList<AptTask> &list : m_lists)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const AptTask &task) { return task->software == name && isRequest(*task); }),
                   list.end());
}

void AptTaskQueues::removeTasksOf(const QString &name, int statusCode)
{
    const AptCodeTable &statuses = AptCodeTable::statusCodes();
    for (int queue = InstallQueue; queue < QueueCount; ++queue) {
        QList<AptTask> &list = m_lists[queue];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const AptTask &task) {
                                      // In the repository list both the name and the status code
                                      // must match; in the other lists the name alone decides.
                                      return task->software == name
                                          && (queue != RepoQueue
                                              || statuses.code(task->APT_EXEC_STATUS) == statusCode);
                                  }),
                   list.end());
    }
}

AptTask AptTaskQueues::newTask()
{
    return AptTask::create();
}

// Example: tasks A (queuedTime 5), B (9) and C (9) of one name. The candidate starts as A. B is
// newer, so A is folded into B and removed, and B becomes the candidate. C has B's time and is
// skipped, so both B and C stay in the lists. The local list keeps its own references, so a
// removed record stays valid for the rest of the loop.
AptTask AptTaskQueues::findNewest(const QString &name, bool workOnly)
{
    QList<AptTask> named;
    for (const QList<AptTask> &list : m_lists) {
        for (const AptTask &task : list) {
            if (task->software == name && !(workOnly && isRequest(*task)))
                named.append(task);
        }
    }
    if (named.isEmpty())
        return newTask();

    AptTask candidate = named.first();
    for (const AptTask &task : qAsConst(named)) {
        if (task->queuedTime == candidate->queuedTime)
            continue;
        const bool taskIsNewer = task->queuedTime > candidate->queuedTime;
        const AptTask older = taskIsNewer ? candidate : task;
        const AptTask newer = taskIsNewer ? task : candidate;
        // The older task's figures must be copied into the newer one before the older task is
        // removed.
        fold(older.data(), newer.data());
        removeTask(older);
        candidate = newer;
    }
    return candidate;
}

void AptTaskQueues::removeTask(const AptTask &task)
{
    // removeAll takes out every occurrence of the record in every list.
    for (QList<AptTask> &list : m_lists)
        list.removeAll(task);
}

bool AptTaskQueues::isRequest(const ISoftwareModel &task)
{
    const int command = AptCodeTable::commandCodes().code(task.APT_CMD);
    return command == AptCommand::Cancel || command == AptCommand::Pause;
}

// Empty byte and speed texts of the newer task are filled from the older one. Progress takes the
// larger of the two values, so folding never lowers it.
void AptTaskQueues::fold(ISoftwareModel *older, ISoftwareModel *newer)
{
    if (newer->BYTES_DONE.isEmpty())
        newer->BYTES_DONE = older->BYTES_DONE;
    if (newer->BYTES_TOTAL.isEmpty())
        newer->BYTES_TOTAL = older->BYTES_TOTAL;
    if (newer->SPEED.isEmpty())
        newer->SPEED = older->SPEED;
    newer->PROGRESS = qMax(newer->PROGRESS, older->PROGRESS);
}
