#include "ui/WebMemoryPolicy.h"

#include <QTimer>
#include <QWebHistory>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <malloc.h>

void WebMemoryPolicy::applyGlobal()
{
    // Back and forward go to local pages that load in a few milliseconds;
    // a page kept whole for them would hold its script heap and layout.
    QWebSettings::setMaximumPagesInCache(0);
    // No OpenGL here (see ProcessDefaults): compositing layers would be
    // drawn in software into buffers of their own.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::AcceleratedCompositingEnabled, false);
}

void WebMemoryPolicy::releaseUnused()
{
    QWebSettings::clearMemoryCaches();
    malloc_trim(0);
}

WebMemoryPolicy::WebMemoryPolicy(QWebView *view, int idleMs, int busyLoads, int busyPauseMs)
    : QObject(view)
    , m_pause(new QTimer(this))
    , m_idleMs(idleMs)
    , m_busyLoads(busyLoads)
    , m_busyPauseMs(busyPauseMs)
{
    // The pages use history.back() for one step; the list needs no more.
    view->page()->history()->setMaximumItemCount(kHistoryItems);
    m_pause->setSingleShot(true);
    connect(m_pause, &QTimer::timeout, this, &WebMemoryPolicy::release);
    connect(view, &QWebView::loadStarted, m_pause, &QTimer::stop);
    connect(view, &QWebView::loadFinished, this, &WebMemoryPolicy::onLoadFinished);
}

int WebMemoryPolicy::releaseCount() const
{
    return m_releases;
}

void WebMemoryPolicy::onLoadFinished()
{
    ++m_loadsSinceRelease;
    m_pause->start(m_loadsSinceRelease >= m_busyLoads ? m_busyPauseMs : m_idleMs);
}

void WebMemoryPolicy::release()
{
    releaseUnused();
    m_loadsSinceRelease = 0;
    ++m_releases;
}
