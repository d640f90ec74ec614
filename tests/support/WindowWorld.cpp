/*
 * Builds the main window through ProgramServices and records each checkAutoUpdate signal of the
 * check result duty from construction on, so tests can wait for the first applied check. The spy
 * is created in the constructor before any event loop runs, so no emission can be missed.
 */
#include "WindowWorld.h"

#include "ui/MainWindow.h"

#include <QTest>

WindowWorld::WindowWorld()
    : m_window(m_services.openWindow())
    // Made before the event loop runs again: no result can have landed yet.
    , m_checksApplied(m_services.duties().checkResult, &PeriodicCheckResult::checkAutoUpdate)
{
}

MainWindow *WindowWorld::window() const
{
    return m_window;
}

const WindowServices &WindowWorld::services() const
{
    return m_services.services();
}

const ProgramServices::Duties &WindowWorld::duties() const
{
    return m_services.duties();
}

bool WindowWorld::show(Frame frame)
{
    m_window->setEmitOnKeyword(false);
    if (frame == Frameless)
        m_window->setWindowFlags(Qt::FramelessWindowHint);
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window);
}

bool WindowWorld::waitForFirstCheck(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !m_checksApplied.isEmpty(); }, timeoutMs);
}
