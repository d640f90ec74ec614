#pragma once

#include <QtGlobal>

// What the engine does when the worker reports a status for a command:
// the installed-software store, the status the pages are shown, the
// shortcuts, and how the queue goes on. One row per (status, command);
// the few answers that depend on more than the two (a cancel or pause
// that succeeded, a repository switch, the list update's progress) are
// worked out by WorkerReportHandler itself, which also carries out the rows.
struct TaskOutcome
{
    enum class Store {
        Keep,            // the store is not touched
        DeleteRow,       // the package has no row any more
        SetStatus,       // the row gets `storedStatus`
        RestoreStatus,   // the row gets the status it had before the task
        MarkInstalled,   // the row becomes installed, with its command
        WriteUpgraded,   // the row is written afresh from the task, upgraded
    };
    enum class Shortcut { None, Create, Remove };
    enum class Then {
        Continue,        // the task goes on: nothing more
        Finish,          // the task leaves the queues, the next one starts
        KeepListed,      // the task stays listed (the pages offer a retry),
                         // its requests go, the next one starts
        EndRequest,      // only the pause or cancel request leaves
    };
    // Shown status: a code, or one of these.
    static constexpr qint16 Unchanged = 0;
    static constexpr qint16 Restored = -1;   // the status before the task

    Store store = Store::Keep;
    qint16 storedStatus = 0;
    qint16 shownStatus = Unchanged;
    Shortcut shortcut = Shortcut::None;
    bool upgradeListStale = false;
    bool clearsListUpdateProgress = false;
    Then then = Then::Finish;
};

class TaskOutcomeTable final
{
public:
    // Any command (as the last row for a status).
    static constexpr int AnyCommand = -1;

    // The row for the status and command codes (AptStatus, AptCommand);
    // null when the engine works the answer out itself or nothing is done.
    static const TaskOutcome *find(int status, int command);
};
