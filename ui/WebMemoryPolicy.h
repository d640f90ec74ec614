#pragma once

#include <QObject>

class QTimer;
class QWebView;

// Keeps what the web engine holds between pages small. The pages are local
// files: nothing is gained by keeping old pages, decoded resources, fonts
// or compiled scripts around once the user has stopped navigating. When a
// page has finished loading and no other load follows for a while, the
// engine's memory caches are cleared (which also collects the script
// engine's garbage) and the allocator hands freed pages back. A user who
// keeps moving from page to page never leaves the engine that long alone;
// once a few pages have loaded since the last release, a short pause
// after a load is enough, so that what the pages leave behind stays
// bounded while browsing too.
class WebMemoryPolicy : public QObject
{
    Q_OBJECT

public:
    static const int kIdleMs = 3000;
    static const int kBusyLoads = 5;
    static const int kBusyPauseMs = 500;
    static const int kHistoryItems = 20;

    // Settings of the whole engine; once, before pages load.
    static void applyGlobal();
    // Frees what the engine and the allocator hold but do not use.
    static void releaseUnused();

    // Watches the view's loads; owned by the view.
    explicit WebMemoryPolicy(QWebView *view, int idleMs = kIdleMs, int busyLoads = kBusyLoads,
                             int busyPauseMs = kBusyPauseMs);

    int releaseCount() const;

private:
    void onLoadFinished();
    void release();

    QTimer *m_pause;
    const int m_idleMs;
    const int m_busyLoads;
    const int m_busyPauseMs;
    int m_loadsSinceRelease = 0;
    int m_releases = 0;
};
