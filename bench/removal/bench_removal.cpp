// The removal preview on this machine's installed packages, as the pages
// use it (RemovalAdvisor, asked from the GUI thread, answered from its own
// thread): for each package, the time from the question to the ready
// answer with the package graph still to build (cold) and already built
// (warm), the plan alone as the advisor's thread measured it, the longest
// synchronous call on the GUI thread, and the GUI thread's longest stall
// (largest gap between ticks of a 1 ms timer) while the answer is worked
// out. Medians of `repeats` runs.
//
//   build/bench/bench_removal [repeats=9] [package ...]
//   default packages: a leaf (one no installed package depends on) and
//   libglib2.0-0

#include "base/Globals.h"
#include "tasks/RemovalAdvisor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double answerMs = 0;   // question to ready answer, seen by the GUI thread
    double planMs = 0;     // the plan on the advisor's thread
    double longestCallMs = 0;
    double longestStallMs = 0;
    int alsoRemoved = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The largest gap between ticks of a 1 ms timer on the GUI thread, from
// construction on.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestGap = std::max(m_longestGap, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
        });
        m_ticker.start();
        m_sinceTick.start();
    }
    double longestGapMs() const { return m_longestGap; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longestGap = 0;
};

// Runs one question to its answer while a 1 ms timer measures the GUI
// thread's gaps.
Sample ask(RemovalAdvisor &advisor, const QString &package)
{
    Sample sample;
    StallMeter meter;
    QElapsedTimer total;
    total.start();
    QJsonObject answer;
    for (;;) {
        QElapsedTimer call;
        call.start();
        answer = advisor.preview(package);
        sample.longestCallMs = std::max(sample.longestCallMs, call.nsecsElapsed() / 1e6);
        if (answer.value(QStringLiteral("state")).toString() != QLatin1String("working"))
            break;
        // What a page does between its questions: wait and let events run.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    sample.answerMs = total.nsecsElapsed() / 1e6;
    sample.longestStallMs = meter.longestGapMs();
    sample.planMs = answer.value(QStringLiteral("ms")).toDouble();
    sample.alsoRemoved = answer.value(QStringLiteral("alsoRemoved")).toArray().size();
    if (answer.value(QStringLiteral("state")).toString() != QLatin1String("ready"))
        std::fprintf(stderr, "%s: %s\n", qPrintable(package),
                     qPrintable(answer.value(QStringLiteral("error")).toString()));
    return sample;
}

// An installed package that no installed package depends on.
QString someLeaf()
{
    QProcess query;
    query.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                       QStringLiteral("for p in sqlite3 xauth trayer cowsay less; do "
                                                      "dpkg -s $p >/dev/null 2>&1 && "
                                                      "[ -z \"$(apt-cache rdepends --installed $p 2>/dev/null | "
                                                      "sed -n '3,$p')\" ] && echo $p && break; done")});
    query.waitForFinished(60000);
    return QString::fromLatin1(query.readAllStandardOutput()).trimmed();
}

void report(const QString &package, const QString &kind, const std::vector<Sample> &samples)
{
    std::vector<double> answer, plan, call, stall;
    for (const Sample &s : samples) {
        answer.push_back(s.answerMs);
        plan.push_back(s.planMs);
        call.push_back(s.longestCallMs);
        stall.push_back(s.longestStallMs);
    }
    std::printf("%-16s %-5s answer %7.1f ms  plan %7.2f ms  longest GUI call %5.2f ms  longest GUI stall %5.1f ms"
                "  takes %d more\n",
                qPrintable(package), qPrintable(kind), median(answer), median(plan), median(call), median(stall),
                samples.empty() ? 0 : samples.front().alsoRemoved);
}

// The longest gap of the same timer while nothing is asked: what the
// machine's load alone costs the GUI thread.
double idleStall(int ms)
{
    StallMeter meter;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return meter.longestGapMs();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program directory holds the list of the program's own packages.
    setProgramDir(QStringLiteral(SWC_BENCH_PROGRAM_DIR));
    QStringList args = app.arguments().mid(1);
    const int repeats = args.isEmpty() ? 9 : std::max(1, args.takeFirst().toInt());
    QStringList packages = args;
    if (packages.isEmpty())
        packages << someLeaf() << QStringLiteral("libglib2.0-0");
    packages.removeAll(QString());

    for (const QString &package : packages) {
        std::vector<Sample> cold, warm;
        for (int i = 0; i < repeats; ++i) {
            RemovalAdvisor advisor;
            cold.push_back(ask(advisor, package));
            // Warm: the graph is built (as by the page's overview) before
            // the question; answers are kept per advisor, so a new one.
            RemovalAdvisor warmed;
            warmed.overview();
            warmed.waitUntilIdle();
            warm.push_back(ask(warmed, package));
        }
        report(package, QStringLiteral("cold"), cold);
        report(package, QStringLiteral("warm"), warm);
    }
    std::vector<double> idle;
    for (int i = 0; i < repeats; ++i)
        idle.push_back(idleStall(150));
    std::printf("no question      idle  longest GUI stall %5.1f ms (the machine's load alone)\n", median(idle));
    return 0;
}
