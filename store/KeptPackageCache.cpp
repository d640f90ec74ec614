/*
 * Keeps one pkgCacheFile across calls, building it on the first open. m_marked records whether a
 * caller may have left marks in its dependency cache; tidy clears them through Init, or drops the
 * whole cache if Init fails.
 */
#include "store/KeptPackageCache.h"

#include "base/Globals.h"

#include <apt-pkg/cachefile.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>

KeptPackageCache::KeptPackageCache() = default;

KeptPackageCache::~KeptPackageCache() = default;

bool KeptPackageCache::open()
{
    if (m_file)
        return true;
    // Without an initialised APT system the cache builder dereferences a
    // null system object.
    if (!aptReady)
        return false;
    auto file = std::make_unique<pkgCacheFile>();
    // The build runs with no progress reporter and without taking the system lock.
    file->BuildCaches(nullptr, false);
    if (!file->GetPkgCache() || !file->GetPolicy()) {
        _error->DumpErrors();
        return false;
    }
    m_file = std::move(file);
    return true;
}

void KeptPackageCache::drop()
{
    m_file.reset();
    m_marked = false;
}

pkgDepCache *KeptPackageCache::cleanDepCache()
{
    if (!m_file)
        return nullptr;
    tidy();
    pkgDepCache *cache = m_file->GetDepCache();
    if (!cache) {
        _error->DumpErrors();
        return nullptr;
    }
    // A handed-out cache is treated as marked, so the next cleanDepCache or tidy resets it.
    m_marked = true;
    return cache;
}

void KeptPackageCache::tidy()
{
    if (!m_file || !m_marked)
        return;
    // Init recomputes every package's state from the installed and
    // candidate versions: all marks go.
    if (!m_file->GetDepCache()->Init(nullptr)) {
        _error->DumpErrors();
        // A cache that cannot be reset is discarded; the next open builds a fresh one.
        drop();
        return;
    }
    m_marked = false;
}

bool KeptPackageCache::isOpen() const
{
    return m_file != nullptr;
}

pkgCache *KeptPackageCache::cache() const
{
    return m_file ? m_file->GetPkgCache() : nullptr;
}

pkgPolicy *KeptPackageCache::policy() const
{
    return m_file ? m_file->GetPolicy() : nullptr;
}
