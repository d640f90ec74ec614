#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"
#include "tasks/TaskList.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PageScriptCaller;
class QAbstractButton;
class QIODevice;
class QNetworkAccessManager;
class QWebFrame;

// The main window's own package task list. Tasks run one at a time: the
// first task's line ("install NAME", "update NAME", "remove NAME" and CRLF,
// Latin-1) is written to the command device, which hands it to the APT task
// engine. When the engine reports that the package's task ended (done,
// failed or cancelled) the task leaves the list and the next one starts.
// The page shows the list through "updatingTaskList" and "removeTr".
class TaskManager : public QObject
{
    Q_OBJECT

public:
    explicit TaskManager(QObject *parent = nullptr);

    void setPageScriptCaller(PageScriptCaller *caller);
    void setWebFrame(QWebFrame *frame);
    void setCountButton(QAbstractButton *button);
    void setCommandDevice(QIODevice *device);

    void installTask(const QString &softwareId, const QString &packageName, const QString &version,
                     QNetworkAccessManager *manager);
    void updateTask(const QString &softwareId, const QString &packageName, QNetworkAccessManager *manager);
    void removeTask(const QString &softwareId, const QString &packageName);
    bool cancelTask(const QString &taskId);
    void sendTaskList();
    // Starts the first task unless it runs; true when the list is empty.
    bool runNext();

    const TaskList &taskList() const;
    TaskInfo *currentTask() const;

    // The call texts, for the page and for tests.
    static QString removeTrCall(const QString &taskId);
    static QString updatingTaskListCall(const QStringList &values);

public slots:
    // A task record from the APT task engine.
    void taskRecordChanged(const ISoftwareModel &record);

private:
    TaskInfo *addTask(const QString &softwareId, const QString &packageName, const QString &command);
    void finishTaskOf(const QString &packageName);
    void writeLine(const QString &command, const QString &packageName);
    void evaluate(const QString &script) const;
    void showStoredState(const QString &packageName) const;
    static void restoreStore(const TaskInfo &task);
    static int buttonCodeOf(const SoftwareModel &row);
    static bool endsTask(const ISoftwareModel &record);

    TaskList m_list;
    PageScriptCaller *m_pageScriptCaller = nullptr;
    QPointer<QWebFrame> m_frame;
    QPointer<QAbstractButton> m_countButton;
    QPointer<QIODevice> m_device;
    QPointer<TaskInfo> m_current;
};
