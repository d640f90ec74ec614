#include "store/LocalSoftwareManager.h"

#include "app/Globals.h"
#include "store/SoftwareModel.h"

#include <apt-pkg/cachefile.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/debversion.h>
#include <apt-pkg/error.h>
#include <apt-pkg/init.h>
#include <apt-pkg/pkgrecords.h>
#include <apt-pkg/pkgsystem.h>
#include <apt-pkg/policy.h>

#include <QDebug>
#include <QMutexLocker>

#include <memory>

namespace {

QString shortDescriptionOf(pkgRecords *records, pkgCache::VerIterator version)
{
    if (!records || version.end() || version.FileList().end())
        return QString();
    pkgCache::DescIterator description = version.TranslatedDescription();
    if (description.end())
        return QString();
    pkgCache::DescFileIterator file = description.FileList();
    if (file.end())
        return QString();
    return QString::fromStdString(records->Lookup(file).ShortDesc());
}

} // namespace

LocalSoftwareManager::LocalSoftwareManager(QObject *parent)
    : QObject(parent)
{
    if (aptReady)
        return;
    if (pkgInitConfig(*_config) && pkgInitSystem(*_config, _system))
        aptReady = true;
    else
        _error->DumpErrors();
}

int LocalSoftwareManager::compareVersions(const QString &a, const QString &b) const
{
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    return debVS.CmpVersion(left.constData(), right.constData());
}

bool LocalSoftwareManager::isOlder(const QString &a, const QString &b) const
{
    return compareVersions(a, b) < 0;
}

QVariantList LocalSoftwareManager::listByState(qint16 state)
{
    QMutexLocker lock(&aptCacheMutex);
    QVariantList result;
    pkgCacheFile cacheFile;
    cacheFile.BuildCaches(nullptr, false);
    pkgCache *cache = cacheFile.GetPkgCache();
    pkgPolicy *policy = cache ? cacheFile.GetPolicy() : nullptr;
    if (!cache || !policy) {
        _error->DumpErrors();
        return result;
    }
    std::unique_ptr<pkgRecords> records(new pkgRecords(*cache));
    for (pkgCache::PkgIterator package = cache->PkgBegin(); !package.end(); ++package) {
        if (package->CurrentState != state)
            continue;
        SoftwareModel row;
        row.packageName = QString::fromUtf8(package.Name());
        const pkgCache::VerIterator current = package.CurrentVer();
        if (!current.end())
            row.cv = QString::fromUtf8(current.VerStr());
        const pkgCache::VerIterator candidate = policy->GetCandidateVer(package);
        if (!candidate.end())
            row.nv = QString::fromUtf8(candidate.VerStr());
        const pkgCache::VerIterator first = package.VersionList();
        if (!first.end())
            row.size = static_cast<qint32>(first->Size);
        row.short_desc = shortDescriptionOf(records.get(), first);
        if (state == 6)
            row.status = 3;
        if (isOlder(row.cv, row.nv))
            row.status = 7;
        result.append(QVariant::fromValue(row));
    }
    _error->Discard();
    return result;
}
