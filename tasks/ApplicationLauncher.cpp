/*
 * Runs application launches for the pages on a pool of the launcher's own, limited to one thread.
 * openApp and openSoftware each queue a job that looks the application up through
 * InstalledApplications and starts it; when the lookup or the start fails, the job logs and ends.
 * openRecorded first reads the recorded command from SoftwareDao on the caller's thread, then
 * hands it to openSoftware. The destructor and waitForLaunches block until the pool is empty.
 */
#include "tasks/ApplicationLauncher.h"

#include "store/SoftwareDao.h"
#include "tasks/InstalledApplications.h"
#include "tasks/TasksLog.h"

ApplicationLauncher::ApplicationLauncher()
{
    // With one thread, a second launch waits until the first lookup and start have ended.
    m_pool.setMaxThreadCount(1);
}

ApplicationLauncher::~ApplicationLauncher()
{
    // Blocks the destroying thread until queued and running launches have ended.
    m_pool.waitForDone();
}

void ApplicationLauncher::openApp(const QString &cmd)
{
    // The command is captured by value, so the job keeps its own copy after the caller's string is
    // gone.
    m_pool.start([cmd] {
        InstalledApplications::Application application;
        if (!InstalledApplications::findByCommand(cmd, &application)) {
            qCDebug(tasksLog) << "openApp: not the command of an installed application, not started:" << cmd;
            return;
        }
        if (!InstalledApplications::start(application))
            qCDebug(tasksLog) << "openApp: cannot start" << application.arguments.value(0);
    });
}

void ApplicationLauncher::openSoftware(const QString &packageName, const QString &recordedCommand)
{
    m_pool.start([packageName, recordedCommand] {
        InstalledApplications::Application application;
        if (!InstalledApplications::findForPackage(packageName, recordedCommand, &application)) {
            qCDebug(tasksLog) << "openSoftware: the package has no installed application, not started:" << packageName;
            return;
        }
        if (!InstalledApplications::start(application))
            qCDebug(tasksLog) << "openSoftware: cannot start" << application.arguments.value(0);
    });
}

void ApplicationLauncher::openRecorded(const QString &packageName)
{
    // This read runs on the caller's thread, not the pool; a record with an empty package name
    // counts as no record.
    const SoftwareModel record = SoftwareDao().findByPackageName(packageName);
    if (record.packageName.isEmpty()) {
        qCDebug(tasksLog) << "openSoftware: no installed record of" << packageName;
        return;
    }
    openSoftware(packageName, record.cmd);
}

void ApplicationLauncher::waitForLaunches()
{
    m_pool.waitForDone();
}
