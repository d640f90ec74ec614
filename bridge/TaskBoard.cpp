/*
 * Keeps the ended-task log and the software store in step with the task engine. Every taskChanged
 * record goes into m_ended. A final removal record deletes from the store those packages planned
 * to go with it that dpkg no longer lists. The advisors' answers come back as compact JSON text,
 * and previewInstall checks every name before any reaches its advisor. noteRemovalQueued has to
 * run before the removal ends, or no packages are planned for it.
 */
#include "bridge/TaskBoard.h"

#include "store/JsonForms.h"
#include "store/SoftwareDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/InstallAdvisor.h"
#include "tasks/PackageNameRule.h"
#include "tasks/RemovalAdvisor.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

TaskBoard::TaskBoard(APTTaskManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_advisor(new RemovalAdvisor(this))
    , m_installAdvisor(new InstallAdvisor(this))
{
    connect(m_manager, &APTTaskManager::taskChanged, this, &TaskBoard::taskChanged);
}

TaskBoard::~TaskBoard() = default;

RemovalAdvisor *TaskBoard::advisor() const
{
    return m_advisor;
}

QString TaskBoard::endedTasksJson() const
{
    return JsonForms::catalogueList(m_ended.records());
}

void TaskBoard::clearEndedTasks()
{
    m_ended.clear();
    m_manager->dropEndedTasks();
}

void TaskBoard::forgetTask(const QString &software)
{
    // An empty name returns at once, touching neither the board's log nor the engine.
    if (software.isEmpty())
        return;
    m_ended.forget(software);
    m_manager->dropEndedTasks(software);
}

QString TaskBoard::previewRemoval(const QString &packageName)
{
    return compact(m_advisor->preview(packageName));
}

InstallAdvisor *TaskBoard::installAdvisor() const
{
    return m_installAdvisor;
}

QString TaskBoard::previewInstall(const QStringList &packageNames)
{
    // Only package names reach libapt; an empty or foreign list gets a
    // failed answer at once.
    if (packageNames.isEmpty())
        return compact({{QStringLiteral("state"), QStringLiteral("failed")},
                        {QStringLiteral("error"), QStringLiteral("no package named")}});
    for (const QString &name : packageNames) {
        // One bad name fails the whole list: {"vim", "bad name"} gives state failed with "invalid
        // package name" and no preview.
        if (!PackageNameRule::isDebianName(name))
            return compact({{QStringLiteral("state"), QStringLiteral("failed")},
                            {QStringLiteral("error"), QStringLiteral("invalid package name")}});
    }
    return compact(m_installAdvisor->preview(packageNames));
}

QString TaskBoard::removalOverview()
{
    return compact(m_advisor->overview());
}

void TaskBoard::noteRemovalQueued(const QString &packageName)
{
    // The plan is taken when the removal is queued, while the advisor can still see the package
    // installed.
    m_plannedRemovals.insert(packageName, m_advisor->plannedAlsoRemoved(packageName));
}

bool TaskBoard::isInstalled(const QString &packageName)
{
    // dpkg keeps a package's file list while it is installed (also
    // multi-arch ones, as NAME:ARCH.list) and deletes it on removal.
    const QString info = QStringLiteral("/var/lib/dpkg/info/");
    // For example, "vim" counts as installed if vim.list exists, or else if any vim:<arch>.list,
    // such as vim:amd64.list, does.
    if (QFileInfo::exists(info + packageName + QStringLiteral(".list")))
        return true;
    return !QDir(info).entryList({packageName + QStringLiteral(":*.list")}, QDir::Files).isEmpty();
}

void TaskBoard::taskChanged(const ISoftwareModel &record)
{
    m_ended.record(record);
    // Only a removal record that EndedTaskLog counts as final leads on to the store cleanup.
    if (record.APT_CMD == QLatin1String("remove") && EndedTaskLog::isFinal(record))
        forgetRemovedPackages(record.software);
}

void TaskBoard::forgetRemovedPackages(const QString &packageName)
{
    // take removes the plan in every case, so each plan is used once, even when the check below
    // returns early.
    const QStringList planned = m_plannedRemovals.take(packageName);
    // Without dpkg's file lists nothing can be told gone: the rows stay for
    // the next reconciliation.
    if (!QFileInfo(QStringLiteral("/var/lib/dpkg/info")).isReadable())
        return;
    QStringList gone;
    // A plan {a, b} in which only b still has a file list deletes the row of a alone.
    for (const QString &name : planned) {
        if (!isInstalled(name))
            gone << name;
    }
    if (!gone.isEmpty())
        SoftwareDao().deleteByPackageNames(gone);
}
