#pragma once

#include <QObject>

class QWebView;

// Measuring aid, off unless SWCENTER_PAINT_PROBE=1: writes one line to
// standard error when the web view has painted a page with its content
// (the page's app mounted, done loading, and showing software cards):
//
//   swcenter-probe: painted <file name> <CLOCK_MONOTONIC nanoseconds>
//
// once per page load. A benchmark that took the same clock before starting
// the program gets the time from exec to the painted page. The upgrade
// counter gets a line of its own the first time it is painted:
//
//   swcenter-probe: badge <its text> <CLOCK_MONOTONIC nanoseconds>
class PaintProbe : public QObject
{
    Q_OBJECT

public:
    static bool isRequested();
    // Watches the view when the probe is requested; otherwise does nothing.
    static void attachIfRequested(QWebView *view);
    // Watches the upgrade counter the same way (its first paint only).
    static void attachToBadgeIfRequested(QWidget *badge);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PaintProbe(QWebView *view);
    explicit PaintProbe(QWidget *badge);
    bool pageIsComplete() const;
    void report();

    QWebView *m_view = nullptr;
    QWidget *m_badge = nullptr;
    bool m_reported = false;
};
