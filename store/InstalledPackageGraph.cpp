/*
 * Builds a libapt-pkg cache from dpkg's status alone and answers two questions from it: which
 * packages a removal would take along, and which installed packages must stay. build replaces any
 * earlier cache. Until it succeeds, planRemoval, keptPackages and installedCount give only empty
 * or zero answers. planRemoval marks and resolves on the shared dependency cache, then
 * re-initialises it so each plan starts from the installed state. takeErrors empties APT's global
 * error stack so that reported messages belong to the current call.
 */
#include "store/InstalledPackageGraph.h"

#include "base/Globals.h"
#include "store/LocalSoftwareManager.h"

#include <apt-pkg/algorithms.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>
#include <apt-pkg/mmap.h>
#include <apt-pkg/pkgcache.h>
#include <apt-pkg/pkgcachegen.h>
#include <apt-pkg/policy.h>

#include <QMutexLocker>
#include <QQueue>

#include <memory>
#include <string>

namespace {

QString nameOf(const pkgCache::PkgIterator &package)
{
    return QString::fromStdString(package.FullName(true));
}

bool isInstalled(const pkgCache::PkgIterator &package)
{
    // In a status-only cache a package has a current version exactly when dpkg has it installed.
    return package->CurrentVer != 0;
}

// Why the package must stay for its own sake; empty when it need not.
QString ownReason(const pkgCache::PkgIterator &package, const QSet<QString> &programPackages)
{
    // The checks run in this order, so a package that is both essential and of required priority
    // reports "essential".
    if (package->Flags & pkgCache::Flag::Essential)
        return QStringLiteral("essential");
    // dpkg's "Protected: yes" is kept in the flag that once was "Important".
    if (package->Flags & pkgCache::Flag::Important)
        return QStringLiteral("protected");
    const pkgCache::VerIterator current = package.CurrentVer();
    if (!current.end() && current->Priority == pkgCache::State::Required)
        return QStringLiteral("required");
    // Matched on the bare name, without architecture.
    if (programPackages.contains(QString::fromStdString(package.Name())))
        return QStringLiteral("program");
    return QString();
}

// The installed packages that satisfy one or-group of dependencies
// (directly or through what they provide).
QSet<QString> installedSatisfiers(pkgCache &cache, pkgCache::DepIterator start, const pkgCache::DepIterator &end)
{
    QSet<QString> names;
    // An or-group runs from start to end inclusive, hence the break after handling end instead of
    // a loop condition.
    for (pkgCache::DepIterator member = start;; ++member) {
        // AllTargets returns a null-terminated array that the caller owns; the unique_ptr frees
        // it.
        std::unique_ptr<pkgCache::Version *[]> targets(member.AllTargets());
        for (pkgCache::Version **target = targets.get(); *target; ++target) {
            const pkgCache::VerIterator version(cache, *target);
            const pkgCache::PkgIterator parent = version.ParentPkg();
            // Only a target's installed version counts, so a provider that is not installed never
            // satisfies the group.
            if (parent.CurrentVer() == version)
                names.insert(nameOf(parent));
        }
        if (member == end)
            break;
    }
    return names;
}

// Pops every pending APT message, errors and warnings alike, and joins them with "; "; empty when
// there are none.
QString takeErrors()
{
    QStringList messages;
    while (!_error->empty()) {
        std::string message;
        _error->PopMessage(message);
        messages << QString::fromStdString(message);
    }
    return messages.join(QStringLiteral("; "));
}

} // namespace

InstalledPackageGraph::InstalledPackageGraph() = default;

InstalledPackageGraph::~InstalledPackageGraph()
{
    // Released under the mutex and in dependency order: the dependency cache uses the policy and
    // the cache, and the cache uses the map.
    QMutexLocker lock(&aptCacheMutex);
    m_depCache.reset();
    m_policy.reset();
    m_cache.reset();
    m_map.reset();
}

bool InstalledPackageGraph::build(const QSet<QString> &programPackages)
{
    LocalSoftwareManager initialisesApt;
    QMutexLocker lock(&aptCacheMutex);
    // Any earlier cache is dropped first, so every failed build leaves isBuilt false.
    m_depCache.reset();
    m_policy.reset();
    m_cache.reset();
    m_map.reset();
    m_programPackages = programPackages;
    if (!aptReady) {
        m_error = QStringLiteral("APT is not initialised");
        return false;
    }
    // Older messages are cleared so that the error text below holds only this build's.
    takeErrors();
    DynamicMMap *map = nullptr;
    // On failure, any map that MakeOnlyStatusCache did create is freed here.
    if (!pkgCacheGenerator::MakeOnlyStatusCache(nullptr, &map) || !map) {
        delete map;
        m_error = QStringLiteral("cannot read dpkg's status: ") + takeErrors();
        return false;
    }
    m_map.reset(map);
    m_cache = std::make_unique<pkgCache>(m_map.get());
    m_policy = std::make_unique<pkgPolicy>(m_cache.get());
    m_depCache = std::make_unique<pkgDepCache>(m_cache.get(), m_policy.get());
    // A pending error from setting up the cache or the policy counts as a failure, just as a
    // failed Init does.
    if (_error->PendingError() || !m_depCache->Init(nullptr)) {
        m_error = QStringLiteral("cannot read the installed packages: ") + takeErrors();
        m_depCache.reset();
        return false;
    }
    takeErrors();   // warnings of the build are not ours to show
    m_error.clear();
    return true;
}

bool InstalledPackageGraph::isBuilt() const
{
    return m_depCache != nullptr;
}

QString InstalledPackageGraph::errorString() const
{
    return m_error;
}

RemovalPlan InstalledPackageGraph::planRemoval(const QString &name)
{
    RemovalPlan plan;
    plan.package = name;
    // Without a built cache the plan says installed false, the same as for an unknown package.
    if (!isBuilt())
        return plan;
    QMutexLocker lock(&aptCacheMutex);
    const pkgCache::PkgIterator package = m_cache->FindPkg(name.toStdString());
    if (package.end() || !isInstalled(package))
        return plan;
    plan.installed = true;
    {
        // As apt-get remove does it: the package is marked, protected from
        // the resolver, and the resolver removes what cannot stay without it.
        pkgDepCache::ActionGroup group(*m_depCache);
        pkgProblemResolver resolver(m_depCache.get());
        resolver.Clear(package);
        resolver.Protect(package);
        resolver.Remove(package);
        // Purge is false: configuration files stay, as with apt-get remove.
        m_depCache->MarkDelete(package, false);
        // resolved needs both a successful resolve and no broken packages left.
        plan.resolved = resolver.Resolve(true) && m_depCache->BrokenCount() == 0;
    }
    for (pkgCache::PkgIterator other = m_cache->PkgBegin(); !other.end(); ++other) {
        const pkgDepCache::StateCache &state = (*m_depCache)[other];
        if (state.Delete()) {
            // The package itself stays out of alsoRemoved but is still checked for a keep reason,
            // so removing a kept package shows its own reason.
            if (other != package)
                plan.alsoRemoved << nameOf(other);
            const QString reason = ownReason(other, m_programPackages);
            if (!reason.isEmpty())
                plan.kept.insert(nameOf(other), KeepReason{reason, QString()});
        } else if (state.NewInstall()) {
            plan.alsoInstalled << nameOf(other);
        }
    }
    plan.alsoRemoved.sort();
    plan.alsoInstalled.sort();
    // Back to the installed state for the next plan.
    m_depCache->Init(nullptr);
    // Init may leave messages; they are discarded so the next call starts clean.
    takeErrors();
    return plan;
}

QHash<QString, KeepReason> InstalledPackageGraph::keptPackages() const
{
    QHash<QString, KeepReason> kept;
    if (!isBuilt())
        return kept;
    QMutexLocker lock(&aptCacheMutex);
    // Breadth-first search whose seeds are the packages kept for their own sake, each with an
    // empty by.
    QQueue<pkgCache::PkgIterator> queue;
    for (pkgCache::PkgIterator package = m_cache->PkgBegin(); !package.end(); ++package) {
        if (!isInstalled(package))
            continue;
        const QString reason = ownReason(package, m_programPackages);
        if (reason.isEmpty())
            continue;
        kept.insert(nameOf(package), KeepReason{reason, QString()});
        queue.enqueue(package);
    }
    // A kept package's hard dependencies with one installed satisfier stay
    // too: removing that satisfier would take the kept package with it. The
    // reason is the first kept package on the way.
    while (!queue.isEmpty()) {
        const pkgCache::PkgIterator package = queue.dequeue();
        const KeepReason &reachedFrom = kept[nameOf(package)];
        // by is empty only for a seed, so the seed's name is passed on. If libc6 is required, its
        // sole satisfier libgcc-s1 gets {required, libc6}, and a dependency of libgcc-s1 also gets
        // {required, libc6}.
        const KeepReason inherited{reachedFrom.kind, reachedFrom.by.isEmpty() ? nameOf(package) : reachedFrom.by};
        for (pkgCache::DepIterator dependency = package.CurrentVer().DependsList(); !dependency.end();) {
            pkgCache::DepIterator start;
            pkgCache::DepIterator end;
            // GlobOr moves dependency past the whole or-group and returns its first and last
            // members, so the continue below still advances the loop.
            dependency.GlobOr(start, end);
            if (start->Type != pkgCache::Dep::Depends && start->Type != pkgCache::Dep::PreDepends)
                continue;
            const QSet<QString> satisfiers = installedSatisfiers(*m_cache, start, end);
            // Two or more installed satisfiers leave an alternative, and none means the group is
            // already unsatisfied; either way nothing is kept. A satisfier already kept is not
            // queued again, which also ends cycles.
            if (satisfiers.size() != 1 || kept.contains(*satisfiers.cbegin()))
                continue;
            const pkgCache::PkgIterator needed = m_cache->FindPkg(satisfiers.cbegin()->toStdString());
            if (needed.end())
                continue;
            kept.insert(*satisfiers.cbegin(), inherited);
            queue.enqueue(needed);
        }
    }
    return kept;
}

int InstalledPackageGraph::installedCount() const
{
    if (!isBuilt())
        return 0;
    QMutexLocker lock(&aptCacheMutex);
    int count = 0;
    // Counts the packages that have a current version; installedCount is 0 before a successful
    // build.
    for (pkgCache::PkgIterator package = m_cache->PkgBegin(); !package.end(); ++package)
        count += isInstalled(package) ? 1 : 0;
    return count;
}
