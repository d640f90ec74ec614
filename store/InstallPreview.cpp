/*
 * Answers what installing some packages would do, using libapt-pkg. plan takes a dependency cache
 * without marks from the kept cache. markAll then marks each requested package for install, adding
 * up installed sizes and noting security updates, and the problem resolver runs only when the
 * marks leave broken dependencies. readMarks reads the download size, disk use, extra installs and
 * removals off the resulting marks. Any failure before that sets error and leaves known false.
 */
#include "store/InstallPreview.h"

#include "store/KeptPackageCache.h"

#include <apt-pkg/algorithms.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>
#include <apt-pkg/pkgcache.h>
#include <apt-pkg/policy.h>

#include <cstring>

namespace {

const char kSecurityArchive[] = "Debian-Security";

// True when any of the package files that offer this version belongs to the security archive.
bool fromSecurityArchive(const pkgCache::VerIterator &version)
{
    for (pkgCache::VerFileIterator file = version.FileList(); !file.end(); ++file) {
        const pkgCache::PkgFileIterator origin = file.File();
        if (InstallPreview::isSecurityArchive(origin.Origin(), origin.Label()))
            return true;
    }
    return false;
}

QString fullName(const pkgCache::PkgIterator &package)
{
    return QString::fromStdString(package.FullName(true));
}

// Marks the packages; false (with the reason) when one cannot be.
bool markAll(pkgDepCache &cache, InstallPreview &preview, pkgProblemResolver &resolver)
{
    bool allInstalled = true;
    for (const QString &name : preview.packages) {
        const pkgCache::PkgIterator package = cache.FindPkg(name.toStdString());
        if (package.end()) {
            preview.error = QStringLiteral("unknown package: ") + name;
            return false;
        }
        const pkgCache::VerIterator candidate = cache.GetCandidateVersion(package);
        if (candidate.end()) {
            preview.error = QStringLiteral("no version to install: ") + name;
            return false;
        }
        const pkgCache::VerIterator current = package.CurrentVer();
        if (current.end())
            allInstalled = false;
        else
            preview.installedSize += qint64(current->InstalledSize);
        // Counted only when the candidate differs from the installed version, so a package already
        // at its security version is not listed.
        if (fromSecurityArchive(candidate) && current != candidate)
            preview.security.append(name);
        // Clearing and protecting the requested package keeps the resolver from dropping this
        // install to settle a conflict.
        resolver.Clear(package);
        resolver.Protect(package);
        // Marks the package with automatic installation of its dependencies, as a request from the
        // user.
        cache.MarkInstall(package, true, 0, true);
    }
    preview.installed = allInstalled;
    return true;
}

void readMarks(pkgDepCache &cache, InstallPreview &preview)
{
    // DebSize is what still has to be fetched and UsrSize the net change of installed size,
    // negative when removals free more than installs add.
    preview.download = qint64(cache.DebSize());
    preview.diskUse = qint64(cache.UsrSize());
    for (pkgCache::PkgIterator package = cache.PkgBegin(); !package.end(); ++package) {
        const pkgDepCache::StateCache &state = cache[package];
        if (state.Delete())
            preview.removals.append(fullName(package));
        else if (state.NewInstall() && !preview.packages.contains(QString::fromUtf8(package.Name())))
            ++preview.newPackages;
    }
    preview.removals.sort();
}

} // namespace

bool InstallPreview::isSecurityArchive(const char *origin, const char *label)
{
    return (origin && std::strcmp(origin, kSecurityArchive) == 0)
        || (label && std::strcmp(label, kSecurityArchive) == 0);
}

InstallPreview InstallPreview::plan(KeptPackageCache &kept, const QStringList &packages)
{
    InstallPreview preview;
    preview.packages = packages;
    if (!kept.open()) {
        preview.error = QStringLiteral("cannot read APT's package cache");
        return preview;
    }
    // Without marks: those of the question before are undone first.
    pkgDepCache *marks = kept.cleanDepCache();
    if (!marks) {
        preview.error = QStringLiteral("cannot read APT's package cache");
        return preview;
    }
    pkgDepCache &cache = *marks;
    {
        // The action group delays the cache's automatic bookkeeping until it is destroyed at the
        // closing brace, after all marks and the resolve and before readMarks.
        pkgDepCache::ActionGroup group(cache);
        pkgProblemResolver resolver(&cache);
        if (!markAll(cache, preview, resolver))
            return preview;
        // As apt-get install: conflicts are settled by the resolver, which
        // may remove installed packages.
        if (cache.BrokenCount() != 0)
            preview.resolved = resolver.Resolve(true);
    }
    // Messages left on APT's global error stack by marking or resolving are dropped so they do not
    // show up in a later libapt call.
    _error->Discard();
    preview.known = true;
    readMarks(cache, preview);
    return preview;
}

QString InstallPreview::listsFolder()
{
    return QString::fromStdString(_config->FindDir("Dir::State::lists"));
}
