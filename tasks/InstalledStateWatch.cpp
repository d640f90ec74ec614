#include "tasks/InstalledStateWatch.h"

#include "base/Globals.h"
#include "store/ISoftwareDao.h"
#include "store/InstalledRecord.h"
#include "store/LocalSoftwareManager.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/InstalledApplications.h"
#include "tasks/PeriodicCheck.h"
#include "tasks/PkgUpdateManage.h"
#include "tasks/TasksLog.h"
#include "tasks/TerminalPkgActionMonitor.h"

#include <QDebug>
#include <QHash>
#include <QVariant>

#include <atomic>

namespace {

// Set while the installed packages could not be read, so the failure is
// logged once, not at every check.
std::atomic<bool> unreadableLogged{false};

// The machine's installed packages; false when they could not be read. An
// empty list is a failed read too: dpkg itself is always installed, so the
// cache that lists nothing installed was not the machine's.
bool readInstalledPackages(QVariantList *machine)
{
    const bool read = LocalSoftwareManager().readByState(6, machine) && !machine->isEmpty();
    if (read) {
        unreadableLogged = false;
    } else if (!unreadableLogged.exchange(true)) {
        qCWarning(tasksLog) << "InstalledStateWatch: cannot read the installed packages: the records stay";
    }
    return read;
}

bool sameRow(const SoftwareModel &a, const SoftwareModel &b)
{
    return a.packageName == b.packageName && a.softwareId == b.softwareId && a.title == b.title && a.cv == b.cv
        && a.installedTime == b.installedTime && a.ignored == b.ignored && a.nv == b.nv && a.size == b.size
        && a.status == b.status && a.lastUsedTime == b.lastUsedTime && a.cmd == b.cmd && a.method == b.method
        && a.categoryId == b.categoryId && a.sys == b.sys && a.short_desc == b.short_desc && a.record == b.record;
}

} // namespace

InstalledStateWatch::InstalledStateWatch(std::function<bool()> mayOfferSelfUpdate, QObject *parent)
    : QObject(parent)
    , m_mayOfferSelfUpdate(std::move(mayOfferSelfUpdate))
    , m_check(new PeriodicCheck([this] { check(); }))
    , m_monitor(new TerminalPkgActionMonitor)
{
    connect(m_monitor, &TerminalPkgActionMonitor::terminalInstallPkg, this, &InstalledStateWatch::terminalInstalled);
    connect(m_monitor, &TerminalPkgActionMonitor::terminalRemovePkg, this, &InstalledStateWatch::terminalRemoved);
}

InstalledStateWatch::~InstalledStateWatch()
{
    delete m_check;
    delete m_monitor;
}

void InstalledStateWatch::holdFirstRuns(int maxMs)
{
    m_check->holdFirstRun(maxMs);
    m_monitor->holdFirstPoll(maxMs);
}

void InstalledStateWatch::releaseFirstRuns()
{
    m_check->releaseFirstRun();
    m_monitor->releaseFirstPoll();
}

void InstalledStateWatch::start()
{
    m_check->start();
    m_monitor->start();
}

void InstalledStateWatch::check()
{
    reconcile();
    const int upgradable = SoftwareDao().countUpgradable();
    bool selfUpdate = false;
    QString selfUpdateVersion;
    if (m_mayOfferSelfUpdate && m_mayOfferSelfUpdate())
        PkgUpdateManage().checkSelfUpdate(selfUpdate, selfUpdateVersion);
    emit checked(upgradable, selfUpdate, selfUpdateVersion);
}

PeriodicCheck *InstalledStateWatch::periodicCheck() const
{
    return m_check;
}

TerminalPkgActionMonitor *InstalledStateWatch::terminalMonitor() const
{
    return m_monitor;
}

qint32 InstalledStateWatch::reconcile()
{
    // Only a successful read may remove a row: a cache that cannot be opened
    // (APT not ready, the lists being rebuilt, a broken source) says nothing
    // about what is installed. The next check tries again.
    QVariantList machine;
    if (!readInstalledPackages(&machine))
        return SoftwareDao().countUpgradable();

    SoftwareDao dao;
    QHash<QString, SoftwareModel> stored;
    for (const SoftwareModel &row : dao.listAll()) {
        if (!stored.contains(row.packageName))
            stored.insert(row.packageName, row);
    }
    QList<SoftwareModel> installed;
    QStringList installedNames;
    for (const QVariant &variant : machine) {
        installed << variant.value<SoftwareModel>();
        installedNames << installed.last().packageName;
    }
    // Only the installed packages' entries matter: reading those is cheaper
    // than the whole catalogue.
    QHash<QString, ISoftwareModel> catalogue;
    for (const ISoftwareModel &entry : ISoftwareDao().listDescriptionsOf(installedNames))
        catalogue.insert(entry.software, entry);

    const QHash<QString, QString> commands = InstalledApplications::commandsOfInstalledPackages();

    qint32 upgradable = 0;
    QList<SoftwareModel> updates;
    QList<SoftwareModel> inserts;
    for (const SoftwareModel &machineRow : installed) {
        if (machineRow.packageName.isEmpty())
            continue;
        const auto entry = catalogue.constFind(machineRow.packageName);
        SoftwareModel record = InstalledRecord::fromMachine(
            machineRow, entry != catalogue.constEnd() ? &*entry : nullptr, commands.value(machineRow.packageName));
        const auto existing = stored.find(record.packageName);
        if (existing != stored.end()) {
            record.installedTime = existing->installedTime;
            record.ignored = existing->ignored;
            record.lastUsedTime = existing->lastUsedTime;
            // Unchanged rows are not written again: the check runs every
            // half hour.
            if (!sameRow(record, *existing))
                updates.append(record);
            stored.erase(existing);
        } else {
            inserts.append(record);
        }
        if (record.status == SoftwareStatus::Upgradable && (record.packageName != QLatin1String("fglrx") || bFglrxMachine))
            ++upgradable;
    }
    dao.writeAll(updates, inserts);
    // A row of an install that has not happened yet belongs to its task:
    // the task's outcome settles it (and the start re-queues it after a
    // crash), so the half-hourly check does not take it from under a
    // queued install.
    QStringList gone;
    for (auto row = stored.cbegin(); row != stored.cend(); ++row) {
        if (row->status != SoftwareStatus::Installing)
            gone << row.key();
    }
    if (!gone.isEmpty())
        dao.deleteByPackageNames(gone);
    return upgradable;
}

bool InstalledStateWatch::recordTerminalInstall(const QString &packageName)
{
    SoftwareDao store;
    if (!store.findByPackageName(packageName).packageName.isEmpty())
        return false;
    // A package the catalogue does not know is not one the program manages.
    const ISoftwareModel entry = ISoftwareDao().findBySoftware(packageName);
    if (entry.software.isEmpty())
        return false;
    return store.insert(InstalledRecord::fromEntry(entry, SoftwareStatus::Installed,
                                                   InstalledApplications::commandOf(entry.software)));
}

bool InstalledStateWatch::forgetTerminalRemoval(const QString &packageName)
{
    SoftwareDao store;
    if (store.findByPackageName(packageName).packageName.isEmpty())
        return false;
    store.deleteByPackageName(packageName);
    return true;
}
