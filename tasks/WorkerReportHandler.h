#pragma once

#include "tasks/AptTaskQueues.h"
#include "tasks/ShortcutCallQueue.h"

#include <QObject>
#include <QString>

class AptDatagram;
struct TaskOutcome;

// What a report on a task does outside the queues: the worker's note in the
// user's words, the status line (lock waits, the list update's progress,
// download rates), the row of TaskOutcomeTable for the reported status
// applied to the installed-software store (through PackageTaskLedger), to
// the status the pages are shown and to the desktop shortcuts, and what a
// cancel, a pause or an added repository leaves. It answers how the queue
// goes on; the engine moves its queues and starts the next task. It holds
// no engine: what the engine must hear of comes as signals.
class WorkerReportHandler : public QObject
{
    Q_OBJECT

public:
    // How the engine's queues go on after a report.
    enum class QueueStep {
        Stay,         // the task stays as it is
        Finish,       // every task of the package leaves, the next one starts
        KeepListed,   // the task stays listed for a retry, its pause and
                      // cancel requests leave, the next one starts
        EndRequest,   // only the answered pause or cancel request leaves,
                      // the next one starts
    };
    struct Settled
    {
        QueueStep step;
        AptTask shown;   // the record the pages are sent
    };

    explicit WorkerReportHandler(QObject *parent = nullptr);

    // Takes the worker's datagram into its task and puts the worker's note,
    // the lock wait and the download rate on the status line.
    void read(const AptDatagram &datagram, const AptTask &task);
    // Applies what the task's status does to the store, the pages and the
    // shortcuts. `queues` holds the task that an answered pause or cancel
    // stopped.
    Settled settle(const AptTask &task, AptTaskQueues &queues);
    // A task whose line never reached the worker fails with `reason`; a
    // package's task shows the status the store still holds.
    void failUnsent(const AptTask &task, bool packageTask, const QString &reason);
    // The worker that waited for a lock is gone: the status line says no
    // more that it waits.
    void endLockWait();
    // Whether the package a successful removal took is to be installed
    // again (the fglrx driver, when the user asked for its upgrade); the
    // wish is used up.
    bool takeReinstallAfterRemoval(const ISoftwareModel &task);

    ShortcutCallQueue &shortcuts();

signals:
    void cacheBroken();
    void progressLine(const QString &text, int status);
    void downloadProgress(const QString &rate, const QString &speed);
    void upgradeListStale();
    void upgradeCountChanged(qint32 count);
    void localSourceActivated();
    // An added repository is the package source now: its lists are wanted.
    void listUpdateWanted();

private:
    Settled applyOutcome(const AptTask &task, const TaskOutcome &outcome);
    void writeStore(const TaskOutcome &outcome, const ISoftwareModel &task);
    void showShownStatus(const TaskOutcome &outcome, ISoftwareModel &task);
    void queueShortcuts(const TaskOutcome &outcome, const ISoftwareModel &task);
    void reportBrokenCache(const ISoftwareModel &task);
    void finishRepositoryTask(int command);
    Settled finishCancel(const AptTask &task, const AptTask &work);
    Settled finishPause(const AptTask &task, const AptTask &work);
    void useAddedRepository();
    void showListUpdateProgress(const ISoftwareModel &task);
    void showLockWait(const ISoftwareModel &task, bool waiting);

    // The status line shows that a task waits for another program's lock.
    bool m_lockWaitShown = false;
    ShortcutCallQueue m_shortcuts;
};
