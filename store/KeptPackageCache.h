#pragma once

#include <memory>

class pkgCacheFile;
class pkgCache;
class pkgDepCache;
class pkgPolicy;

// APT's package cache kept open between questions, for lookups that must
// answer quickly (the install preview). Where APT keeps no cache file on
// disk (Dir::Cache::pkgcache ""), every opening builds it from the lists,
// about half a second on Debian's full lists; kept, the next question only
// pays for its own work. It holds the memory of the cache (tens of MB on
// full lists) until drop().
//
// Not thread-safe: one thread uses it, and only while it holds
// aptCacheMutex (the cache builder is not reentrant).
class KeptPackageCache
{
public:
    KeptPackageCache();
    ~KeptPackageCache();

    // Opens the cache (with the policy) unless it is open; false when APT
    // is not ready or the build failed.
    bool open();
    void drop();
    bool isOpen() const;

    pkgCache *cache() const;
    pkgPolicy *policy() const;
    // The dependency cache over it, with no marks: the marks a caller left
    // are undone first (tidy). Null when it cannot be built.
    pkgDepCache *cleanDepCache();
    // Undoes the marks of the last caller now (a second or so of work on
    // full lists is then not in the next question's way).
    void tidy();

private:
    std::unique_ptr<pkgCacheFile> m_file;
    bool m_marked = false;
};
