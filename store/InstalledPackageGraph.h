#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class MMap;
class pkgCache;
class pkgDepCache;
class pkgPolicy;

// Why a package is never offered for removal. kind: "essential",
// "protected" (Protected: yes), "required" (priority required) or "program"
// (the program's own package or its runtime). For a package kept because a
// kept one depends on it, `by` names that package and kind is its kind.
struct KeepReason
{
    QString kind;
    QString by;
};

// What removing one installed package would do, as APT's resolver works
// it out.
struct RemovalPlan
{
    QString package;
    bool installed = false;
    // APT found a state without broken dependencies.
    bool resolved = true;
    // The other packages the removal takes, sorted.
    QStringList alsoRemoved;
    // Packages APT would install instead of removing a dependent (rare).
    QStringList alsoInstalled;
    // Packages among the removed ones (the package itself included) that
    // must stay.
    QHash<QString, KeepReason> kept;
};

// The installed packages and their dependencies, read through libapt-pkg
// from dpkg's status alone: a removal only ever concerns installed
// packages, and without the archive's lists the cache builds in tens of
// milliseconds and takes a few megabytes (the full cache: about a second and
// 50 MB). APT can therefore not pick an alternative from the archive for a
// dependent that loses its dependency; the plan then lists that dependent as
// removed, which warns of more, never of less. The worker checks the real
// apt-get run before it removes anything.
//
// Not thread-safe: one thread uses an object; every libapt call is made
// under aptCacheMutex.
class InstalledPackageGraph final
{
public:
    InstalledPackageGraph();
    ~InstalledPackageGraph();

    InstalledPackageGraph(const InstalledPackageGraph &) = delete;
    InstalledPackageGraph &operator=(const InstalledPackageGraph &) = delete;

    // Reads dpkg's status; programPackages: the names of ProgramPackages.
    bool build(const QSet<QString> &programPackages);
    bool isBuilt() const;
    QString errorString() const;

    // Simulates "apt-get remove NAME" (pkgDepCache marks and the problem
    // resolver) and puts the cache back as it was.
    RemovalPlan planRemoval(const QString &name);

    // Every installed package that is never offered for removal: those kept
    // for their own sake, and those one of them depends on without an
    // installed alternative (removing it would take the kept package).
    QHash<QString, KeepReason> keptPackages() const;

    int installedCount() const;

private:
    std::unique_ptr<MMap> m_map;
    std::unique_ptr<pkgCache> m_cache;
    std::unique_ptr<pkgPolicy> m_policy;
    std::unique_ptr<pkgDepCache> m_depCache;
    QSet<QString> m_programPackages;
    QString m_error;
};
