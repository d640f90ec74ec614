#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class QThread;
class QTimer;

// Runs a check on a thread of its own: once as soon as the thread runs (or
// when a held first run is released), then again each interval after the
// previous run ended. The check runs inside that thread; whatever it does to
// widgets must go through queued calls. After each run the memory the check
// freed is handed back to the system.
class PeriodicCheck : public QObject
{
    Q_OBJECT

public:
    static const int kIntervalMs = 1800000; // 30 minutes

    explicit PeriodicCheck(std::function<void()> check, int intervalMs = kIntervalMs, QObject *parent = nullptr);
    // Stops (see stop()).
    ~PeriodicCheck() override;

    // Before start(): the first run waits for releaseFirstRun(), at most
    // maxMs, instead of running as soon as the thread runs.
    void holdFirstRun(int maxMs);
    void releaseFirstRun();
    void start();
    // Ends the thread's event loop and waits for the thread; a check that is
    // running finishes first. Safe to call more than once.
    void stop();
    // Runs the check again at once (in its thread), without waiting for the
    // interval.
    void runNow();

    int runCount() const;
    QThread *checkThread() const;

private:
    void runCheck();

    std::function<void()> m_check;
    const int m_intervalMs;
    QThread *m_thread;
    QTimer *m_timer;
    std::atomic<int> m_runs{0};
    bool m_stopped = false;
    bool m_firstRunReleased = false;
};
