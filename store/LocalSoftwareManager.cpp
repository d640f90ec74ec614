/*
 * Wraps APT: the constructor initialises APT's configuration and system once per process, and
 * versions are compared by Debian's rules. readByState walks the package cache and collects a row
 * for each package in the given current state, with installed and candidate versions, a size and a
 * status. Short descriptions are read in a second pass, sorted by file position, before the rows
 * become QVariants.
 */
#include "store/LocalSoftwareManager.h"

#include "base/Globals.h"
#include "store/PackageCacheSession.h"
#include "store/SoftwareModel.h"
#include "store/SoftwareStatus.h"
#include "store/StoreLog.h"

#include <apt-pkg/configuration.h>
#include <apt-pkg/debversion.h>
#include <apt-pkg/error.h>
#include <apt-pkg/init.h>
#include <apt-pkg/pkgrecords.h>
#include <apt-pkg/pkgsystem.h>
#include <apt-pkg/policy.h>

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The description record of a version, when it has one.
bool descriptionFileOf(pkgCache::VerIterator version, pkgCache::DescFileIterator &file)
{
    // A missing version, or one with no package file, has no record to read.
    if (version.end() || version.FileList().end())
        return false;
    pkgCache::DescIterator description = version.TranslatedDescription();
    if (description.end())
        return false;
    file = description.FileList();
    return !file.end();
}

// Reads the short descriptions in file order: the lists are compressed, and
// a backward seek decompresses the file from its start again.
void readShortDescriptions(pkgRecords &records, std::vector<std::pair<pkgCache::DescFileIterator, int>> &lookups,
                           QList<SoftwareModel> &rows)
{
    // Sorting moves only the lookups; each keeps the row index it was paired with, so descriptions
    // still land in the right row.
    std::sort(lookups.begin(), lookups.end(), [](const auto &a, const auto &b) {
        if (a.first->File != b.first->File)
            return a.first->File < b.first->File;
        return a.first->Offset < b.first->Offset;
    });
    for (const auto &lookup : lookups)
        rows[lookup.second].short_desc = QString::fromStdString(records.Lookup(lookup.first).ShortDesc());
}

} // namespace

LocalSoftwareManager::LocalSoftwareManager(QObject *parent)
    : QObject(parent)
{
    // Several threads build these objects (the periodic check, the terminal
    // monitor, the GUI); two initialisations at once would rewrite APT's
    // configuration under a cache build. The lock is one of its own, so it
    // can be taken while aptCacheMutex is held.
    static QMutex initMutex;
    QMutexLocker lock(&initMutex);
    // The flag is checked under the lock, so only the first constructor initialises; a failure
    // leaves it false, and a later construction tries again.
    if (aptReady)
        return;
    if (pkgInitConfig(*_config) && pkgInitSystem(*_config, _system))
        aptReady = true;
    else
        _error->DumpErrors();
}

int LocalSoftwareManager::compareVersions(const QString &a, const QString &b) const
{
    // Characters outside Latin-1 become question marks; Debian version strings are ASCII.
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    // The result is negative, zero or positive as a sorts before, equal to or after b; for
    // example, 1.0~rc1 sorts before 1.0.
    return debVS.CmpVersion(left.constData(), right.constData());
}

bool LocalSoftwareManager::isOlder(const QString &a, const QString &b) const
{
    return compareVersions(a, b) < 0;
}

QVariantList LocalSoftwareManager::listByState(qint16 state)
{
    QVariantList result;
    // The success flag is dropped; a failure yields an empty list.
    readByState(state, &result);
    return result;
}

bool LocalSoftwareManager::readByState(qint16 state, QVariantList *packages)
{
    QVariantList &result = *packages;
    // The list is cleared first, so every failure path leaves it empty.
    result.clear();
    PackageCacheSession session;
    if (!session.isReady()) {
        qCDebug(storeLog) << "listByState: APT is not initialised";
        return false;
    }
    if (!session.open(true))
        return false;
    pkgCache *cache = session.cache();
    pkgPolicy *policy = session.policy();
    QList<SoftwareModel> rows;
    std::vector<std::pair<pkgCache::DescFileIterator, int>> lookups;
    for (pkgCache::PkgIterator package = cache->PkgBegin(); !package.end(); ++package) {
        if (package->CurrentState != state)
            continue;
        SoftwareModel row;
        row.packageName = QString::fromUtf8(package.Name());
        const pkgCache::VerIterator current = package.CurrentVer();
        if (!current.end())
            row.cv = QString::fromUtf8(current.VerStr());
        // The candidate is the version the policy would install, with pinning applied, so it can
        // equal the current one.
        const pkgCache::VerIterator candidate = policy->GetCandidateVer(package);
        if (!candidate.end())
            row.nv = QString::fromUtf8(candidate.VerStr());
        const pkgCache::VerIterator first = package.VersionList();
        if (!first.end())
            row.size = static_cast<qint32>(first->Size);
        pkgCache::DescFileIterator descriptionFile;
        if (descriptionFileOf(first, descriptionFile))
            lookups.emplace_back(descriptionFile, rows.size());
        if (state == 6)
            row.status = SoftwareStatus::Installed;
        // A candidate newer than the current version overrides the status; for example, cv 1.0 and
        // nv 1.1 give Upgradable.
        if (isOlder(row.cv, row.nv))
            row.status = SoftwareStatus::Upgradable;
        rows.append(row);
    }
    // Records are opened once, after the loop, so all description reads share one pass over the
    // list files.
    pkgRecords records(*cache);
    readShortDescriptions(records, lookups, rows);
    result.reserve(rows.size());
    for (const SoftwareModel &row : rows)
        result.append(QVariant::fromValue(row));
    // Errors that APT queued during the walk are discarded rather than left for a later caller.
    _error->Discard();
    return true;
}
