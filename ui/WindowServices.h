#pragma once

class AppDataUpgrade;
class AptSourceDeviceManage;
class InstalledStateWatch;
class JSCallQT;
class NetworkCheck;
class RepoSwitch;
class ServerSession;

// The services the window shows and drives, built and owned outside it.
// The window keeps the pointers and never deletes what they point at. The
// owner stops the threads among them before the window goes, and deletes
// the services after it.
struct WindowServices
{
    // The pages' `QT` object, with the task engine behind it.
    JSCallQT *pageObject = nullptr;
    // Reports and comments to the publishing server.
    ServerSession *serverSession = nullptr;
    // Whether the publishing service can be reached (a thread).
    NetworkCheck *networkCheck = nullptr;
    // Switching package sources (a thread).
    RepoSwitch *repoSwitch = nullptr;
    // Repositories on removable media coming and going.
    AptSourceDeviceManage *mediaWatcher = nullptr;
    // The catalogue data update at start.
    AppDataUpgrade *appDataUpgrade = nullptr;
    // The periodic check and the terminal monitor (threads).
    InstalledStateWatch *installedWatch = nullptr;
};
