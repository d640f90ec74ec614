/*
 * Answers whether the program's own package has a newer candidate than the installed version. It
 * opens a package cache session and walks each installed architecture of the package. For each one
 * it compares the policy's candidate with the current version, using the local software manager's
 * Debian version ordering.
 */
#include "tasks/PkgUpdateManage.h"

#include "store/LocalSoftwareManager.h"
#include "store/PackageCacheSession.h"

#include <apt-pkg/error.h>
#include <apt-pkg/pkgcache.h>
#include <apt-pkg/policy.h>

const char *const PkgUpdateManage::kOwnPackage = "talsoftcenter";

PkgUpdateManage::PkgUpdateManage(QObject *parent)
    : QObject(parent)
{
    // The object is built and dropped at once, only for what its construction does to APT's setup;
    // nothing of it is kept.
    LocalSoftwareManager initialiseApt;
    Q_UNUSED(initialiseApt)
}

int PkgUpdateManage::compareVersions(const QString &a, const QString &b) const
{
    return LocalSoftwareManager().compareVersions(a, b);
}

void PkgUpdateManage::checkSelfUpdate(bool &available, QString &version) const
{
    PackageCacheSession session;
    // When no cache opens, the caller's values are left untouched, before they would be reset
    // below.
    if (!session.open(true))
        return;
    pkgCache *cache = session.cache();
    pkgPolicy *policy = session.policy();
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
            // With several installed architectures, the last one whose candidate is newer sets the
            // version.
            if (compareVersions(candidateText, QString::fromUtf8(installed.VerStr())) > 0) {
                available = true;
                version = candidateText;
            }
        }
    }
    // Errors APT queued during the lookup are discarded, so they are not left pending for a later
    // APT call.
    _error->Discard();
}
