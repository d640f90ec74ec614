#pragma once

#include <QString>
#include <QStringList>

class KeptPackageCache;

// What installing (or upgrading) packages would do, worked out by libapt-pkg
// on a dependency cache of its own: APT marks the packages for install with
// their dependencies, resolves conflicts as apt-get does, and the figures
// are read off the marks. Nothing is changed on the machine.
//
//   QMutexLocker lock(&aptCacheMutex);
//   const InstallPreview p = InstallPreview::plan(keptCache, {"vlc"});
//   p.download, p.diskUse, p.newPackages, p.removals
class InstallPreview
{
public:
    QStringList packages;
    // False when a package is unknown or has no version to install.
    bool known = false;
    // Every package asked for is installed (an upgrade, or nothing to do).
    bool installed = false;
    // The installed versions' Installed-Size, in bytes (0 when none is).
    qint64 installedSize = 0;
    // Bytes still to download (the archives of every package the install
    // takes that are not in APT's archive folder yet).
    qint64 download = 0;
    // Bytes the install adds on disk (negative when it frees space).
    qint64 diskUse = 0;
    // Packages newly installed besides the ones asked for (dependencies).
    int newPackages = 0;
    // Installed packages the install would remove.
    QStringList removals;
    // Packages asked for whose version to install comes from the security
    // archive.
    QStringList security;
    // False when APT found no consistent plan (the install would fail).
    bool resolved = true;
    QString error;

    // Opens the kept cache if needed and marks its dependency cache (the
    // caller may tidy it afterwards); the caller holds aptCacheMutex.
    static InstallPreview plan(KeptPackageCache &cache, const QStringList &packages);

    // Whether a package file comes from the security archive: its Release
    // says "Debian-Security" as origin or as label.
    static bool isSecurityArchive(const char *origin, const char *label);
    // APT's list folder (Dir::State::lists), whose time changes with every
    // list update.
    static QString listsFolder();
};
