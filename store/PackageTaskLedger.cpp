#include "store/PackageTaskLedger.h"

#include "store/ISoftwareDao.h"
#include "store/InstalledRecord.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "store/StoreLog.h"
#include "store/UserTaskDao.h"

#include <QDateTime>
#include <QDebug>
#include <QMap>

namespace {

bool isWork(qint16 status)
{
    return status == SoftwareStatus::Installing || status == SoftwareStatus::Removing
        || status == SoftwareStatus::Upgrading;
}

bool isTakenUp(qint16 status)
{
    return isWork(status) || status == SoftwareStatus::Cancelling || status == SoftwareStatus::Pausing;
}

} // namespace

ISoftwareModel PackageTaskLedger::taskEntry(const QString &name, const QString &version)
{
    ISoftwareModel entry = ISoftwareDao().findBySoftware(name);
    entry.software = name;
    if (entry.title.isEmpty())
        entry.title = name;
    if (entry.size == -1)
        entry.size = 0;
    entry.cversion = version;
    return entry;
}

qint16 PackageTaskLedger::shownStatusOf(const QString &name)
{
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    return row.packageName.isEmpty() ? qint16(SoftwareStatus::NotInstalled) : row.status;
}

void PackageTaskLedger::recordQueued(const ISoftwareModel &task, qint16 status, const QString &command)
{
    if (status == SoftwareStatus::Installing)
        recordInstall(task, command);
    else
        SoftwareDao().setStatusByPackageName(task.software, status);
    // Only what is recorded here is taken up again at the next start.
    UserTaskDao().record(task.software, status);
}

void PackageTaskLedger::recordInstall(const ISoftwareModel &task, const QString &command)
{
    SoftwareDao dao;
    SoftwareModel row = dao.findByPackageName(task.software);
    if (row.packageName.isEmpty()) {
        dao.insert(InstalledRecord::fromEntry(task, SoftwareStatus::Installing, command));
    } else {
        // An insert would fail on the unique name.
        row.status = SoftwareStatus::Installing;
        row.cv = task.cversion;
        row.nv = task.cversion;
        row.ignored = 0;
        row.lastUsedTime = QDateTime::currentMSecsSinceEpoch();
        dao.update(row);
    }
}

void PackageTaskLedger::deleteRow(const QString &name)
{
    SoftwareDao().deleteByPackageName(name);
}

void PackageTaskLedger::setStatus(const QString &name, qint16 status)
{
    SoftwareDao().setStatusByPackageName(name, status);
}

void PackageTaskLedger::markInstalled(const ISoftwareModel &task, const QString &command)
{
    SoftwareDao dao;
    SoftwareModel row = dao.findByPackageName(task.software);
    if (row.packageName.isEmpty()) {
        // The row went while the task ran (a task recovered at start whose
        // row a reconciliation took): the package is installed now.
        if (!task.software.isEmpty())
            dao.insert(InstalledRecord::fromEntry(task, SoftwareStatus::Installed, command));
        return;
    }
    row.status = SoftwareStatus::Installed;
    row.cmd = command;
    dao.update(row);
}

void PackageTaskLedger::writeUpgraded(const ISoftwareModel &task, const QString &command)
{
    const SoftwareModel row = InstalledRecord::fromEntry(task, SoftwareStatus::Upgraded, command);
    // The row may have gone meanwhile (a reconciliation while dpkg was
    // half-way); the package is on the machine now.
    if (task.software.isEmpty())
        return;   // a report that no task of the program waits for
    SoftwareDao dao;
    if (dao.findByPackageName(task.software).packageName.isEmpty())
        dao.insert(row);
    else
        dao.update(row);
}

void PackageTaskLedger::forget(const QString &name)
{
    UserTaskDao().forget(name);
}

int PackageTaskLedger::countUpgradable()
{
    return SoftwareDao().countUpgradable();
}

QList<SoftwareModel> PackageTaskLedger::unfinishedTasks()
{
    const QMap<QString, qint16> usersTasks = UserTaskDao().all();
    QList<SoftwareModel> unfinished;
    for (const SoftwareModel &row : SoftwareDao().listAll()) {
        if (!isTakenUp(row.status))
            continue;
        // Root work is taken up again only where the engine recorded the
        // user's own request for it: a row that a server reply or a
        // catalogue wrote, however it reads, queues nothing.
        if (isWork(row.status) && usersTasks.value(row.packageName) != row.status) {
            qCDebug(storeLog).noquote() << "not taken up again:" << row.packageName << "status" << row.status
                                        << "was not queued by the user";
            continue;
        }
        unfinished.append(row);
    }
    return unfinished;
}
