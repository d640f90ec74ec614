#pragma once

#include "tasks/PackageTaskRequests.h"

#include <QPointer>

class JSCallQT;

// Hands the main window's task list requests to the APT task engine through
// the page object, so the window's list and the pages' own tasks share one
// worker and one queue (and a removal is noted on the task board as a
// page's would be).
class EngineTaskRequests : public PackageTaskRequests
{
public:
    explicit EngineTaskRequests(JSCallQT *pageObject);

    void requestInstall(const QString &packageName) override;
    void requestUpgrade(const QString &packageName) override;
    void requestRemoval(const QString &packageName) override;
    void requestCancel(const QString &packageName) override;

private:
    QPointer<JSCallQT> m_pageObject;
};
