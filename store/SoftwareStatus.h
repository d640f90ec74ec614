#pragma once

#include <QtGlobal>

// The one set of codes for a task's softwareStatus, the status column of
// the installed-software table and the pages' buttons. The numbers are
// what stored files and pages hold: never renumber them.
namespace SoftwareStatus {
enum Code : qint16 {
    NotInstalled = 1,
    Installing = 2,
    Installed = 3,
    Removing = 5,
    Removed = 6,
    Upgradable = 7,
    Upgrading = 8,
    Upgraded = 9,
    Cancelling = 11,
    Cancelled = 12,
    Pausing = 14,
    Paused = 15,
};
}
