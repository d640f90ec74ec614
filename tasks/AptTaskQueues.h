#pragma once

#include "store/ISoftwareModel.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

// A task of the engine: a catalogue record with its task fields. Shared, so
// a record dropped from the queues stays valid while a handler or a page
// notification still holds it.
using AptTask = QSharedPointer<ISoftwareModel>;

// The four task lists and the lookups over all of them. "All tasks" are the
// lists joined in the order install, upgrade, remove, repository, each in
// insertion order. Lookups that find nothing return a fresh default record
// that belongs to no list (empty software).
class AptTaskQueues final
{
public:
    enum Queue { InstallQueue, UpgradeQueue, RemoveQueue, RepoQueue, QueueCount };

    void append(Queue queue, const AptTask &task);
    // Takes the one record out of whichever list holds it.
    void remove(const AptTask &task);
    // The list that holds the record; QueueCount when none does.
    Queue queueOf(const AptTask &task) const;
    QList<AptTask> allTasks() const;
    int count() const;

    // The pending/running/... task with the smallest queuedTime among those
    // whose status word has the given code; the first in list order on a tie.
    AptTask oldestTaskWithStatus(int statusCode) const;
    // The newest task of the name; older tasks of the name are folded into
    // it and dropped (tasks of equal queuedTime are left alone).
    AptTask findTask(const QString &name);
    // As findTask, among the tasks of the name that are not pause or cancel
    // requests.
    AptTask findWorkTask(const QString &name);
    // The newest request of the name ("pause" or "cancel" in APT_CMD) that
    // still waits for the worker's answer; null when there is none.
    AptTask findRequest(const QString &name, const QString &command) const;
    // The install, upgrade or remove task of the name that waits for the
    // worker or runs ("pending" or "inprogress"); null when there is none.
    AptTask activeWorkTask(const QString &name) const;
    // The last task of the name in one list; null when there is none.
    AptTask lastTaskIn(Queue queue, const QString &name) const;
    bool hasTaskInProgress() const;

    void removeTasksOf(const QString &name);
    // Every pause or cancel request of the name.
    void removeRequestsOf(const QString &name);
    // From the install, upgrade and remove lists every task of the name;
    // from the repository list only those whose status has the code.
    void removeTasksOf(const QString &name, int statusCode);

    static AptTask newTask();

private:
    AptTask findNewest(const QString &name, bool workOnly);
    void removeTask(const AptTask &task);
    static bool isRequest(const ISoftwareModel &task);
    static void fold(ISoftwareModel *older, ISoftwareModel *newer);

    QList<AptTask> m_lists[QueueCount];
};
