/*
 * Reports on standard error when a watched web view or badge widget has painted. An event filter
 * sees each paint. The first qualifying paint sets m_reported and schedules report, which writes
 * the line with a monotonic timestamp.
 */
#include "app/PaintProbe.h"

#include <QEvent>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <cstdio>
#include <ctime>

bool PaintProbe::isRequested()
{
    // Only the value 1 turns the probe on; an unset or non-numeric value reads as 0.
    return qEnvironmentVariableIntValue("SWCENTER_PAINT_PROBE") == 1;
}

void PaintProbe::attachIfRequested(QWebView *view)
{
    if (view && isRequested())
        new PaintProbe(view);
}

void PaintProbe::attachToBadgeIfRequested(QWidget *badge)
{
    if (badge && isRequested())
        new PaintProbe(badge);
}

// Parented to the widget it watches, so it is deleted with it. Nothing resets m_reported for a
// badge, so only its first paint reports.
PaintProbe::PaintProbe(QWidget *badge)
    : QObject(badge)
    , m_badge(badge)
{
    badge->installEventFilter(this);
}

PaintProbe::PaintProbe(QWebView *view)
    : QObject(view)
    , m_view(view)
{
    view->installEventFilter(this);
    // A new load clears the flag, giving one report per load.
    connect(view, &QWebView::loadStarted, this, [this] { m_reported = false; });
}

bool PaintProbe::pageIsComplete() const
{
    return m_view->page()->mainFrame()
        ->evaluateJavaScript(QStringLiteral("document.readyState === 'complete' && !!window.app && !!app._isMounted"
                                            " && !app.loading && document.querySelectorAll('.card.software').length > 0"))
        .toBool();
}

bool PaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    // Checked before the view paints: when the page is complete now, this
    // paint draws it, and the report follows once the paint is done.
    if (m_badge && event->type() == QEvent::Paint && !m_reported) {
        m_reported = true;
        QTimer::singleShot(0, this, &PaintProbe::report);
    } else if (m_view && event->type() == QEvent::Paint && !m_reported && pageIsComplete()) {
        m_reported = true;
        QTimer::singleShot(0, this, &PaintProbe::report);
    }
    return QObject::eventFilter(watched, event);
}

void PaintProbe::report()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 500 ns give 12000000500.
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (m_badge) {
        // Spaces become underscores so the text stays one field: "3 updates" prints as
        // "3_updates", and empty text prints as "-".
        const QString text = m_badge->property("text").toString().simplified().replace(QLatin1Char(' '), QLatin1Char('_'));
        std::fprintf(stderr, "swcenter-probe: badge %s %lld\n", qPrintable(text.isEmpty() ? QStringLiteral("-") : text), ns);
    } else {
        std::fprintf(stderr, "swcenter-probe: painted %s %lld\n", qPrintable(m_view->url().fileName()), ns);
    }
    std::fflush(stderr);
}
