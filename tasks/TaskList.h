#pragma once

#include <QList>
#include <QObject>
#include <QString>

class TaskInfo;

// The main window's tasks in the order they were added. Ids are decimal
// numbers from 15 up, one per task added.
class TaskList : public QObject
{
    Q_OBJECT

public:
    static const int firstId = 15;

    explicit TaskList(QObject *parent = nullptr);
    ~TaskList() override;

    TaskInfo *add(const QString &softwareId, const QString &packageName, const QString &command);
    // Deletes the task; false when no task has the id.
    bool remove(const QString &id);
    TaskInfo *find(const QString &id) const;
    TaskInfo *first() const;
    const QList<TaskInfo *> &tasks() const;
    int size() const;
    bool isEmpty() const;

private:
    QList<TaskInfo *> m_tasks;
    int m_nextId = firstId;
};
