/*
 * Holds a fixed table of what a worker report means, keyed by status code and command code, and
 * looks rows up by scanning it in order. Each status has rows for the commands it treats apart,
 * then one catch-all row, so a command without its own row still gets an outcome, which mostly
 * keeps the store and finishes the task. A status with no rows gets no outcome at all.
 */
#include "tasks/TaskOutcomeTable.h"

#include "store/SoftwareStatus.h"
#include "tasks/AptCodeTable.h"

namespace {

using Store = TaskOutcome::Store;
using Shortcut = TaskOutcome::Shortcut;
using Then = TaskOutcome::Then;
using namespace SoftwareStatus;

// One table entry. The outcome's braces follow TaskOutcome's member order: store, stored status,
// shown status, shortcut, upgrade list stale, clears list-update progress, then. The failed
// removal, for one, restores the old status, shows it, marks the upgrade list stale and finishes.
struct Row
{
    int status;
    // An AptCommand code, or Any to match every command.
    int command;
    TaskOutcome outcome;
};

// Matches any command; find takes the first matching row, so a status's Any row must follow that
// status's other rows.
constexpr int Any = TaskOutcomeTable::AnyCommand;
// A shown status meaning the one before the task; only the failed removal row uses it, while a
// refused removal shows Cancelled instead.
constexpr qint16 Restored = TaskOutcome::Restored;

// First match wins, so a status's AnyCommand row comes last.
const Row kRows[] = {
    // The worker started the task: the pages show it running.
    {AptStatus::InProgress, AptCommand::Install, {Store::Keep, 0, Installing, Shortcut::None, false, false, Then::Continue}},
    {AptStatus::InProgress, AptCommand::Remove, {Store::Keep, 0, Removing, Shortcut::None, false, false, Then::Continue}},
    {AptStatus::InProgress, AptCommand::Upgrade, {Store::Keep, 0, Upgrading, Shortcut::None, false, false, Then::Continue}},
    {AptStatus::InProgress, AptCommand::Cancel, {Store::Keep, 0, Cancelling, Shortcut::None, false, false, Then::Continue}},
    {AptStatus::InProgress, AptCommand::Pause, {Store::Keep, 0, Pausing, Shortcut::None, false, false, Then::Continue}},
    {AptStatus::InProgress, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Continue}},

    {AptStatus::Success, AptCommand::Install,
     {Store::MarkInstalled, 0, Installed, Shortcut::Create, false, false, Then::Finish}},
    {AptStatus::Success, AptCommand::Remove,
     {Store::DeleteRow, 0, Removed, Shortcut::Remove, false, false, Then::Finish}},
    {AptStatus::Success, AptCommand::Upgrade,
     {Store::WriteUpgraded, 0, Upgraded, Shortcut::Create, false, false, Then::Finish}},
    {AptStatus::Success, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},

    // A task that did not happen: the store goes back to what it was.
    {AptStatus::Failed, AptCommand::Pause, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::EndRequest}},
    {AptStatus::Failed, AptCommand::Cancel, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::EndRequest}},
    {AptStatus::Failed, AptCommand::Install,
     {Store::DeleteRow, 0, NotInstalled, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::Failed, AptCommand::Remove,
     {Store::RestoreStatus, 0, Restored, Shortcut::None, true, false, Then::Finish}},
    {AptStatus::Failed, AptCommand::Upgrade,
     {Store::SetStatus, Upgradable, Upgradable, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::Failed, AptCommand::Update, {Store::Keep, 0, 0, Shortcut::None, false, true, Then::Finish}},
    {AptStatus::Failed, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},

    // Refused authorisation: as failed, but a refused removal shows as
    // cancelled and a refused list update leaves the progress alone.
    {AptStatus::NotAuthorized, AptCommand::Pause, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::EndRequest}},
    {AptStatus::NotAuthorized, AptCommand::Cancel, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::EndRequest}},
    {AptStatus::NotAuthorized, AptCommand::Install,
     {Store::DeleteRow, 0, NotInstalled, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::NotAuthorized, AptCommand::Remove,
     {Store::RestoreStatus, 0, Cancelled, Shortcut::None, true, false, Then::Finish}},
    {AptStatus::NotAuthorized, AptCommand::Upgrade,
     {Store::SetStatus, Upgradable, Upgradable, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::NotAuthorized, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},

    {AptStatus::AlreadyInstalled, AptCommand::Install,
     {Store::SetStatus, Installed, Installed, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::AlreadyInstalled, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},

    {AptStatus::NotInstalled, AptCommand::Remove,
     {Store::DeleteRow, 0, Removed, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::NotInstalled, AptCommand::Upgrade,
     {Store::DeleteRow, 0, Removed, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::NotInstalled, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},

    {AptStatus::UpToDate, AptCommand::Upgrade,
     {Store::SetStatus, Upgraded, Upgraded, Shortcut::None, false, false, Then::Finish}},
    {AptStatus::UpToDate, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},

    {AptStatus::DownloadFailed, AptCommand::Install,
     {Store::DeleteRow, 0, NotInstalled, Shortcut::None, false, false, Then::KeepListed}},
    {AptStatus::DownloadFailed, AptCommand::Upgrade,
     {Store::SetStatus, Upgradable, Upgradable, Shortcut::None, false, false, Then::KeepListed}},
    {AptStatus::DownloadFailed, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::KeepListed}},

    {AptStatus::RepoDownloadFailed, AptCommand::Update, {Store::Keep, 0, 0, Shortcut::None, false, true, Then::Finish}},
    {AptStatus::RepoDownloadFailed, Any, {Store::Keep, 0, 0, Shortcut::None, false, false, Then::Finish}},
};

} // namespace

// Returns a pointer into the static table, valid for the whole run. Example: (Failed, Install)
// stops at the install row, deleting the row and showing NotInstalled; (Success, Cancel) has no
// cancel row and gets the success catch-all, which keeps the store and finishes.
const TaskOutcome *TaskOutcomeTable::find(int status, int command)
{
    for (const Row &row : kRows) {
        // An exact command and Any are both accepted here, which is why row order decides: an Any
        // row placed first would hide the rows after it.
        if (row.status == status && (row.command == command || row.command == Any))
            return &row.outcome;
    }
    // No row for this status.
    return nullptr;
}
