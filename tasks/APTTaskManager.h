#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"
#include "tasks/AptTaskQueues.h"
#include "tasks/AptWorkerLink.h"
#include "tasks/DesktopShortcuts.h"
#include "tasks/TaskRecordMaker.h"
#include "tasks/WorkerReportHandler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AptDatagram;

// The package task engine. Admits the pages' requests, queues the tasks
// TaskRecordMaker makes of them in four queues, hands them one at a time to the worker apt-get-bash.py as
// task lines (through AptWorkerLink, which holds the process, its token and
// the datagram channel), and follows the worker's progress datagrams: each
// is matched to its task, WorkerReportHandler does what its status does to
// the store, the status line and the shortcuts and says how the queue goes
// on, the engine moves its queues and starts the next task, and the task is
// announced (taskChanged) for the pages. The engine only queues and
// dispatches.
//
// When the port cannot be bound, or the worker cannot be started, requests
// are reported failed with the reason instead of waiting for ever. When the
// worker ends, its running task fails, and the next task starts a new one.
//
// Everything runs on the GUI thread but the shortcut calls, which run in
// order on the queue's own thread.
class APTTaskManager : public QObject
{
    Q_OBJECT

public:
    // Any free loopback port: no other program or user can keep the
    // program from binding it (a fixed port could be taken first), and two
    // desktop users' programs never meet. The worker is told the port.
    static const quint16 defaultPort = 0;

    // Binds the datagram socket and starts the worker
    // "/usr/bin/python3 <program dir>/apt-get-bash.py <port>" with a new
    // token in its environment (SWC_WORKER_TOKEN). Port 0 takes any free port.
    explicit APTTaskManager(quint16 port = defaultPort, QObject *parent = nullptr);
    ~APTTaskManager() override;


    // All tasks: the four lists joined in order.
    QList<ISoftwareModel> listAPTTasks() const;
    // The number of tasks in the queues (asked before the program closes).
    int taskCount() const;
    bool isBusy() const;
    // No task line is outstanding and no task runs: dpkg is left alone by
    // the program.
    bool isIdle() const;
    bool isWorkerRunning() const;
    // Whether the datagram port is bound (it is tried again at each task).
    bool isChannelOpen() const;
    quint16 port() const;

    // Takes ended tasks that stay listed (a failed download) out of the
    // queues: those of the package, or every one when the name is empty.
    void dropEndedTasks(const QString &name = QString());

    // Handles one datagram (without its token) as if the worker had sent it.
    void handleDatagram(const QByteArray &bytes);

    // Replaces the helper service for the shortcut script calls.
    void setShortcutCommandRunner(DesktopShortcuts::CommandRunner runner);
    // Waits until every queued shortcut call was made.
    void waitForShortcutCalls();

public slots:
    void installSoftware(const QString &name, const QString &version);
    void upgradeSoftware(const QString &name, const QString &version);
    void removeSoftware(const QString &name, const QString &version, const QStringList &desktopFiles);
    // An install or upgrade that may remove exactly these installed
    // packages, which the user saw and confirmed (task line
    // "install NAME remove=A,B"); the worker refuses a run that would remove
    // any other. Every name must pass the package name rule.
    void installRemoving(const QString &name, const QString &version, const QStringList &removals);
    void upgradeRemoving(const QString &name, const QString &version, const QStringList &removals);
    void pauseAPTTask(const QString &name, const QString &version);
    void cancelAPTTask(const QString &name, const QString &version);
    void addRepository(const QString &repositoryLine);
    void update();
    // Repairs the package system (task line "repair "): the worker finishes
    // interrupted dpkg runs and mends broken dependencies. One at a time: a
    // request while a repair waits or runs changes nothing.
    void repair();

    void hideAPTTask_small();
    void showAPTTask_page();
    void upgradeCountShow(qint32 count);

    bool bDesktopDisplay(const QString &desktopFilePath);
    bool createShorcut(const QString &pkgName);
    bool rmShorcut(const QStringList &desktopFilenameList);

signals:
    // The worker reported broken dependencies it gave no repair reason for;
    // the main window shows its broken-dependencies dialog. (A task that
    // met a package system needing repair is told through its record, and
    // the repair is offered instead.)
    void cacheBroken();
    // Every task record the pages are sent, as it is sent.
    void taskChanged(const ISoftwareModel &record);
    // A progress text with its status code for the status bar.
    void progressLine(const QString &text, int status);
    // The worker's download rate ("NN%") and speed of the running task.
    void downloadProgress(const QString &rate, const QString &speed);
    // The upgradable list may have changed; the pages should ask again.
    void upgradeListStale();
    // A repository on removable media became the package source.
    void localSourceActivated();
    // Asked by a page: hide the small task window, show the task page, or
    // show a new number of pending upgrades.
    void smallTaskWindowHidden();
    void taskPageShown();
    void upgradeCountChanged(qint32 count);

private:
    using PackageOperation = TaskRecordMaker::Operation;

    void followReports();
    void workerEnded();
    void failRunningTasks(const QString &reason);
    void rejectTask(const AptTask &task, const QString &reason);
    QString commandWordOf(const AptTask &task) const;
    bool isAlreadyQueued(PackageOperation operation, const QString &name) const;
    static AptTaskQueues::Queue queueOf(PackageOperation operation);
    // extra: the desktop files of a removal, the confirmed removals of an
    // install or upgrade.
    void makePackageTask(PackageOperation operation, const QString &name, const QString &version,
                         const QStringList &extra);
    void queuePackageTask(PackageOperation operation, const QString &name, const QString &version,
                          const QStringList &extra);
    AptTask makeRepositoryTask(const QString &command, const QString &argument);
    void queueRequest(const AptTask &request, const AptTask &work);

    qint64 execAPTTask();
    void execNextAPTTask();
    void skipFailedAPTTask();
    qint64 writeTaskLine(const ISoftwareModel &task);

    AptTask taskForDatagram(const AptDatagram &datagram);
    AptTask dispatch(const AptTask &task);
    void goOn(const AptTask &task, WorkerReportHandler::QueueStep step);
    void notifyPages(const AptTask &task);

    AptTaskQueues m_queues;
    bool m_busy = false;
    AptWorkerLink m_link;
    WorkerReportHandler m_reports;
};
