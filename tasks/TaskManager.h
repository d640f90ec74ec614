#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"
#include "tasks/TaskList.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PackageTaskRequests;

// The main window's own package task list. Tasks run one at a time: the
// first task is asked of the package task engine. When the engine reports
// that the package's task ended (done, failed or cancelled) the task leaves
// the list and the next one starts. The list announces its rows, their
// removal, their count and the buttons to restore; the page and the status
// bar show them.
class TaskManager : public QObject
{
    Q_OBJECT

public:
    explicit TaskManager(QObject *parent = nullptr);

    // Where the tasks go; none: they wait.
    void setRequests(PackageTaskRequests *requests);

    void installTask(const QString &softwareId, const QString &packageName, const QString &version);
    void updateTask(const QString &softwareId, const QString &packageName);
    void removeTask(const QString &softwareId, const QString &packageName);
    bool cancelTask(const QString &taskId);
    void sendTaskList();
    // Starts the first task unless it runs; true when the list is empty.
    bool runNext();

    const TaskList &taskList() const;
    TaskInfo *currentTask() const;

public slots:
    // A task record from the APT task engine.
    void taskRecordChanged(const ISoftwareModel &record);

signals:
    // A task row: id, category id, software id, package name, title,
    // percent, state, size, command.
    void taskRowListed(const QStringList &values);
    void taskRowRemoved(const QString &taskId);
    void countChanged(int count);
    // A package's button shows its stored state again, by the page's code.
    void buttonStateChanged(const QString &packageName, int code);

private:
    TaskInfo *addTask(const QString &softwareId, const QString &packageName, const QString &command);
    void finishTaskOf(const QString &packageName);
    void request(const QString &command, const QString &packageName);
    void showStoredState(const QString &packageName);
    static void restoreStore(const TaskInfo &task);
    static int buttonCodeOf(const SoftwareModel &row);
    static bool endsTask(const ISoftwareModel &record);

    TaskList m_list;
    PackageTaskRequests *m_requests = nullptr;
    QPointer<TaskInfo> m_current;
};
