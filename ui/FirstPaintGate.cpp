/*
 * Opens at most once, on whichever comes first: the fallback timer firing, or the first paint of
 * the view seen after loadFinished. The paint case queues open with a zero timer, so opened is
 * emitted after that paint has run. open stops the timer and removes the filter, so later paints
 * cost nothing.
 */
#include "ui/FirstPaintGate.h"

#include <QEvent>
#include <QTimer>
#include <QWebView>

FirstPaintGate::FirstPaintGate(QWebView *view, int fallbackMs, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_fallback(new QTimer(this))
{
    m_fallback->setSingleShot(true);
    connect(m_fallback, &QTimer::timeout, this, &FirstPaintGate::open);
    m_fallback->start(fallbackMs);
    // The load result is ignored, so a failed load also lets the next paint open the gate.
    connect(view, &QWebView::loadFinished, this, [this] { m_pageLoaded = true; });
    view->installEventFilter(this);
}

bool FirstPaintGate::hasOpened() const
{
    return m_opened;
}

bool FirstPaintGate::eventFilter(QObject *watched, QEvent *event)
{
    // The paint after the load draws the page; the gate opens once that
    // paint is done.
    if (watched == m_view && event->type() == QEvent::Paint && m_pageLoaded && !m_opened)
        QTimer::singleShot(0, this, &FirstPaintGate::open);
    return QObject::eventFilter(watched, event);
}

void FirstPaintGate::open()
{
    // Several paints before the queued call runs can queue open more than once; only the first
    // call emits.
    if (m_opened)
        return;
    m_opened = true;
    m_fallback->stop();
    m_view->removeEventFilter(this);
    emit opened();
}
