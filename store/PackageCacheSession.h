#pragma once

#include <QMutexLocker>

#include <apt-pkg/cachefile.h>

class pkgCache;
class pkgPolicy;

// One look at APT's package cache (the machine's lists and dpkg's status)
// under the program's cache rule: the cache builder is not reentrant, so a
// session holds aptCacheMutex from its start to its end, and nothing is
// built before APT's configuration was initialised (aptReady, see
// LocalSoftwareManager). A failed build reports APT's errors; the cache
// goes when the session does.
class PackageCacheSession
{
public:
    // Takes the lock; builds nothing yet.
    PackageCacheSession();
    // Drops the cache before the lock goes, and hands the memory its build
    // used back to the system.
    ~PackageCacheSession();

    PackageCacheSession(const PackageCacheSession &) = delete;
    PackageCacheSession &operator=(const PackageCacheSession &) = delete;

    // Whether APT was initialised (checked under the lock).
    bool isReady() const;
    // Builds the cache, and the policy (candidate versions) when asked;
    // false when APT is not ready or the build failed.
    bool open(bool withPolicy);

    pkgCache *cache() const;
    pkgPolicy *policy() const;

private:
    QMutexLocker m_lock;
    pkgCacheFile m_file;
    pkgCache *m_cache = nullptr;
    pkgPolicy *m_policy = nullptr;
};
