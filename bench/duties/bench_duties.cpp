// bench_duties <program dir> idle <seconds>
//   CPU time of the process over <seconds> with the window hidden in the
//   tray (terminal monitor, periodic check thread and animation timer
//   running), after a warm-up that lets the first cache read and check end.
// bench_duties <program dir> check <repeats>
//   Wall time of each periodic check against the program dir's databases
//   and this machine's packages, and the GUI thread's longest stall while
//   it runs (a 1 ms timer on the GUI thread; the longest gap between ticks).
//   The same meter over 3 s without a check gives the idle baseline.
// bench_duties <program dir> cachebuild <repeats>
//   Wall time of one read of the installed set from the package cache: what
//   every poll would cost if the monitor did not watch dpkg's status.
#include "app/DbSchema.h"
#include "app/ProgramServices.h"
#include "repo/SourceConnection.h"
#include "base/Globals.h"
#include "store/DbConnection.h"
#include "tasks/PkgUpdateManage.h"
#include "tasks/TerminalPkgActionMonitor.h"
#include "ui/MainWindow.h"
#include "tasks/PeriodicCheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

void registerConnections(const QString &dir)
{
    addConnection(DbConnection::Installed, dir + QStringLiteral("/softwarecenter.db"));
    addConnection(DbConnection::Catalogue, dir + QStringLiteral("/softwarecenter2.db"));
    addConnection(DbConnection::AllDescriptions, dir + QStringLiteral("/softwarecenter2.db"));
    addConnection(DbConnection::Category, dir + QStringLiteral("/softwarecenter3.db"));
    addConnection(DbConnection::SearchLog, dir + QStringLiteral("/data/searchlog.db"));
    addConnection(DbConnection::CommentStatus, dir + QStringLiteral("/data/comment.db"));
    addConnection(DbConnection::OfflineComment, dir + QStringLiteral("/data/offlineappcomment.db"));
    DbSchema::createTables();
}

// Records the longest gap between the ticks of a 1 ms timer on this thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start(1);
    }
    double stop()
    {
        m_timer.stop();
        return m_longestNs / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

// The window on the program's services, as start-up builds it, hidden.
MainWindow *hiddenWindow(ProgramServices &services)
{
    MainWindow *window = services.openWindow();
    window->setEmitOnKeyword(false);
    services.duties().sources->changeStatus(0); // the home page loads, the tray icon follows
    window->hide();
    return window;
}

int idle(int seconds)
{
    ProgramServices services;
    MainWindow *window = hiddenWindow(services);
    // Warm-up: the first installed set and the first check.
    QTest::qWait(15000);
    const int buildsBefore = window->terminalMonitor()->cacheBuildCount();
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds() - before;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf("idle seconds %.1f cpu_seconds %.3f core_percent %.3f cache_builds %d polls %d\n", elapsed, cpu,
                100.0 * cpu / elapsed, window->terminalMonitor()->cacheBuildCount() - buildsBefore,
                window->terminalMonitor()->pollCount());
    return 0;
}

int check(int repeats)
{
    ProgramServices services;
    MainWindow *window = hiddenWindow(services);
    PeriodicCheck *periodic = window->periodicCheck();
    QTest::qWait(15000);
    StallMeter meter;
    QVector<double> times;
    QVector<double> stalls;
    QVector<double> idleStalls;
    for (int i = 0; i < repeats; ++i) {
        // The same meter with no check running: what the machine's own load
        // and the window's timers give.
        meter.start();
        QTest::qWait(3000);
        idleStalls << meter.stop();

        const int runs = periodic->runCount();
        meter.start();
        QElapsedTimer clock;
        clock.start();
        periodic->runNow();
        while (periodic->runCount() == runs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = clock.nsecsElapsed() / 1e6;
        QTest::qWait(200); // the result is applied on this thread
        stalls << meter.stop();
        times << ms;
    }
    // Control: a thread that only burns CPU for as long as a check takes,
    // so the machine's scheduling alone can be told from the check's effect.
    QVector<double> busyStalls;
    for (int i = 0; i < repeats; ++i) {
        std::atomic<bool> spin{true};
        QThread *burner = QThread::create([&spin] {
            volatile unsigned long n = 0;
            while (spin.load())
                n = n + 1;
        });
        meter.start();
        burner->start();
        QTest::qWait(int(median(times)));
        spin = false;
        burner->wait();
        busyStalls << meter.stop();
        delete burner;
    }
    std::printf("check repeats %d median_ms %.1f max_ms %.1f gui_stall_median_ms %.1f gui_stall_max_ms %.1f "
                "idle_stall_median_ms %.1f idle_stall_max_ms %.1f busy_thread_stall_median_ms %.1f "
                "busy_thread_stall_max_ms %.1f\n",
                repeats, median(times), *std::max_element(times.begin(), times.end()), median(stalls),
                *std::max_element(stalls.begin(), stalls.end()), median(idleStalls),
                *std::max_element(idleStalls.begin(), idleStalls.end()), median(busyStalls),
                *std::max_element(busyStalls.begin(), busyStalls.end()));
    return 0;
}

int cacheBuild(int repeats)
{
    QVector<double> times;
    QVector<double> cpu;
    for (int i = 0; i < repeats; ++i) {
        TerminalPkgActionMonitor monitor(nullptr, 3600 * 1000);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        monitor.start();
        while (monitor.pollCount() == 0)
            QThread::msleep(1);
        times << clock.nsecsElapsed() / 1e6;
        cpu << (cpuSeconds() - cpuBefore) * 1000.0;
        monitor.stop();
    }
    std::printf("cachebuild repeats %d median_ms %.1f median_cpu_ms %.1f\n", repeats, median(times), median(cpu));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_duties <program dir> idle|check|cachebuild <n>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLatin1(argv[2]);
    const int n = QString::fromLatin1(argv[3]).toInt();
    setProgramDir(dir);
    registerConnections(dir);
    if (mode == QLatin1String("idle"))
        return idle(n);
    if (mode == QLatin1String("check"))
        return check(n);
    if (mode == QLatin1String("cachebuild"))
        return cacheBuild(n);
    return 2;
}
