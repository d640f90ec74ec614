#pragma once

#include "store/ISoftwareModel.h"
#include "tasks/EndedTaskLog.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class APTTaskManager;
class InstallAdvisor;
class RemovalAdvisor;

// What the task and removal pages need beside the task engine: the ended
// tasks the task list keeps showing until the user clears them, the removal
// previews and the list of packages never offered for removal
// (RemovalAdvisor), the install previews (InstallAdvisor), and the bookkeeping after a removal that took other
// packages with it: their rows leave the installed-software store at once,
// not at the next periodic check.
class TaskBoard : public QObject
{
    Q_OBJECT

public:
    TaskBoard(APTTaskManager *manager, QObject *parent = nullptr);
    ~TaskBoard() override;

    RemovalAdvisor *advisor() const;
    InstallAdvisor *installAdvisor() const;

    QString endedTasksJson() const;
    // Clears the ended tasks, here and in the engine (a failed download
    // stays queued there).
    void clearEndedTasks();
    void forgetTask(const QString &software);

    QString previewRemoval(const QString &packageName);
    QString removalOverview();
    QString previewInstall(const QStringList &packageNames);
    // Called as a removal is queued: what its preview said it takes.
    void noteRemovalQueued(const QString &packageName);

    // Whether dpkg has the package installed (its file list exists).
    static bool isInstalled(const QString &packageName);

private:
    void taskChanged(const ISoftwareModel &record);
    void forgetRemovedPackages(const QString &packageName);

    APTTaskManager *m_manager;
    RemovalAdvisor *m_advisor;
    InstallAdvisor *m_installAdvisor;
    EndedTaskLog m_ended;
    QHash<QString, QStringList> m_plannedRemovals;
};
