#include "bridge/EngineTaskRequests.h"

#include "bridge/JSCallQT.h"
#include "store/ISoftwareDao.h"
#include "store/SoftwareDao.h"

// The versions come from the records the program keeps: the catalogue for
// an install, the installed-software row for the others.

EngineTaskRequests::EngineTaskRequests(JSCallQT *pageObject)
    : m_pageObject(pageObject)
{
}

void EngineTaskRequests::requestInstall(const QString &packageName)
{
    // The window reported the install when it took the request.
    if (m_pageObject)
        m_pageObject->queueInstall(packageName, ISoftwareDao().findBySoftware(packageName).cversion);
}

void EngineTaskRequests::requestUpgrade(const QString &packageName)
{
    if (m_pageObject)
        m_pageObject->upgradeSoftware(packageName, SoftwareDao().findByPackageName(packageName).nv);
}

void EngineTaskRequests::requestRemoval(const QString &packageName)
{
    if (m_pageObject)
        m_pageObject->removeSoftware(packageName, SoftwareDao().findByPackageName(packageName).cv);
}

void EngineTaskRequests::requestCancel(const QString &packageName)
{
    if (m_pageObject)
        m_pageObject->cancelAPTTask(packageName, SoftwareDao().findByPackageName(packageName).cv);
}
