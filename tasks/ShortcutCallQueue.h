#pragma once

#include "tasks/DesktopShortcuts.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

// The desktop shortcut calls of ended tasks, made one after the other on a
// thread of their own, so a slow helper service never holds up the GUI
// thread. Owns that thread and the command runner the calls go through.
class ShortcutCallQueue
{
public:
    ShortcutCallQueue();
    // Waits for the calls still queued.
    ~ShortcutCallQueue();

    // Replaces the helper service for the shortcut script calls.
    void setCommandRunner(DesktopShortcuts::CommandRunner runner);
    // The shortcuts as the runner makes them, for a call made at once.
    DesktopShortcuts shortcuts() const;

    // The package's menu entries get desktop shortcuts, when the user's
    // settings want them.
    void queueCreation(const QString &packageName);
    void queueRemoval(const QStringList &desktopFiles);
    // Waits until every queued call was made.
    void waitForDone();

private:
    DesktopShortcuts::CommandRunner m_runner;
    QThreadPool m_thread;
};
