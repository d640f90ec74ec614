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

WebMemoryPolicy::WebMemoryPolicy(QWebView *view, int idleMs)
    : QObject(view)
    , m_idle(new QTimer(this))
{
    // The pages use history.back() for one step; the list needs no more.
    view->page()->history()->setMaximumItemCount(kHistoryItems);
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        releaseUnused();
        ++m_releases;
    });
    connect(view, &QWebView::loadStarted, m_idle, &QTimer::stop);
    connect(view, &QWebView::loadFinished, m_idle, qOverload<>(&QTimer::start));
}

int WebMemoryPolicy::releaseCount() const
{
    return m_releases;
}
