#include "store/PackageCacheSession.h"

#include "base/Globals.h"

#include <apt-pkg/error.h>
#include <apt-pkg/pkgcache.h>
#include <apt-pkg/policy.h>

#include <malloc.h>

PackageCacheSession::PackageCacheSession()
    : m_lock(&aptCacheMutex)
{
}

PackageCacheSession::~PackageCacheSession()
{
    m_file.Close();
    // A build makes a few hundred thousand small allocations on the calling
    // thread; freed, they would stay with that thread's allocator arena and
    // count against the program for as long as it runs.
    malloc_trim(0);
}

bool PackageCacheSession::isReady() const
{
    return aptReady;
}

bool PackageCacheSession::open(bool withPolicy)
{
    // Without an initialised APT system the cache builder dereferences a
    // null system object.
    if (!aptReady)
        return false;
    m_file.BuildCaches(nullptr, false);
    m_cache = m_file.GetPkgCache();
    m_policy = m_cache && withPolicy ? m_file.GetPolicy() : nullptr;
    if (!m_cache || (withPolicy && !m_policy)) {
        _error->DumpErrors();
        m_cache = nullptr;
        m_policy = nullptr;
        return false;
    }
    return true;
}

pkgCache *PackageCacheSession::cache() const
{
    return m_cache;
}

pkgPolicy *PackageCacheSession::policy() const
{
    return m_policy;
}
