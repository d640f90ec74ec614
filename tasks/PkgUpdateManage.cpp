#include "tasks/PkgUpdateManage.h"

#include "app/Globals.h"
#include "store/LocalSoftwareManager.h"

#include <apt-pkg/cachefile.h>
#include <apt-pkg/error.h>
#include <apt-pkg/pkgcache.h>
#include <apt-pkg/policy.h>

#include <QMutexLocker>

const char *const PkgUpdateManage::kOwnPackage = "talsoftcenter";

PkgUpdateManage::PkgUpdateManage(QObject *parent)
    : QObject(parent)
{
    LocalSoftwareManager initialiseApt;
    Q_UNUSED(initialiseApt)
}

int PkgUpdateManage::compareVersions(const QString &a, const QString &b) const
{
    return LocalSoftwareManager().compareVersions(a, b);
}

void PkgUpdateManage::checkSelfUpdate(bool &available, QString &version) const
{
    QMutexLocker lock(&aptCacheMutex);
    if (!aptReady)
        return; // the cache builder needs an initialised APT system
    pkgCacheFile cacheFile;
    cacheFile.BuildCaches(nullptr, false);
    pkgCache *cache = cacheFile.GetPkgCache();
    pkgPolicy *policy = cache ? cacheFile.GetPolicy() : nullptr;
    if (!cache || !policy) {
        _error->DumpErrors();
        return;
    }
    available = false;
    version.clear();
    // Every architecture of the package: the group holds them all.
    pkgCache::GrpIterator group = cache->FindGrp(kOwnPackage);
    if (!group.end()) {
        for (pkgCache::PkgIterator package = group.PackageList(); !package.end(); package = group.NextPkg(package)) {
            if (package->CurrentState != pkgCache::State::Installed)
                continue;
            const pkgCache::VerIterator installed = package.CurrentVer();
            const pkgCache::VerIterator candidate = policy->GetCandidateVer(package);
            if (installed.end() || candidate.end())
                continue;
            const QString candidateText = QString::fromUtf8(candidate.VerStr());
            if (compareVersions(candidateText, QString::fromUtf8(installed.VerStr())) > 0) {
                available = true;
                version = candidateText;
            }
        }
    }
    _error->Discard();
}
