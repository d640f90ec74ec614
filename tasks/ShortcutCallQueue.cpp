/*
 * Runs desktop shortcut creation and removal calls on a pool of one thread, so they run one at a
 * time off the caller's thread; each call is built from the command runner as it stands when the
 * call is queued.
 */
#include "tasks/ShortcutCallQueue.h"

#include "base/Globals.h"

#include <QMutexLocker>

ShortcutCallQueue::ShortcutCallQueue()
{
    // With one thread, queued calls never overlap.
    m_thread.setMaxThreadCount(1);
}

ShortcutCallQueue::~ShortcutCallQueue()
{
    m_thread.waitForDone();
}

void ShortcutCallQueue::setCommandRunner(DesktopShortcuts::CommandRunner runner)
{
    m_runner = std::move(runner);
}

DesktopShortcuts ShortcutCallQueue::shortcuts() const
{
    return DesktopShortcuts(m_runner);
}

void ShortcutCallQueue::queueCreation(const QString &packageName)
{
    bool wanted;
    {
        QMutexLocker lock(&configMutex);
        // The setting is read under its mutex when the call is queued, not when it runs.
        wanted = bCreateDesktop;
    }
    if (!wanted)
        return;
    const DesktopShortcuts calls(m_runner);
    m_thread.start([calls, packageName] { calls.createShorcut(packageName); });
}

void ShortcutCallQueue::queueRemoval(const QStringList &desktopFiles)
{
    if (desktopFiles.isEmpty())
        return;
    const DesktopShortcuts calls(m_runner);
    m_thread.start([calls, desktopFiles] { calls.rmShorcut(desktopFiles); });
}

void ShortcutCallQueue::waitForDone()
{
    m_thread.waitForDone();
}
