// The details page's size lookup as the pages use it (InstallAdvisor, asked
// from the GUI thread every 30 ms, answered from its own thread with
// libapt-pkg): for each package the time from the question to the ready
// answer with a fresh advisor (cold: APT's cache opened, a dependency cache
// built and the install marked) and with APT's cache kept open from the
// question before (warm: another details page within two minutes; the
// answer itself is worked out again), the work on the advisor's
// thread, the longest synchronous call on the GUI thread and the GUI
// thread's longest stall meanwhile. Medians of `repeats` runs. Target:
// the answer within 300 ms.
//
//   build/bench/bench_install_preview [repeats=9] [package ...]
//   default packages: vlc (not installed here, many dependencies), bash
//   (installed)

#include "store/LocalSoftwareManager.h"
#include "tasks/InstallAdvisor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double answerMs = 0;
    double workMs = 0;
    double longestCallMs = 0;
    double longestStallMs = 0;
    double download = 0;
    int newPackages = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

Sample ask(InstallAdvisor &advisor, const QString &package)
{
    Sample sample;
    StallMeter meter;
    QElapsedTimer total;
    total.start();
    QJsonObject answer;
    for (;;) {
        QElapsedTimer call;
        call.start();
        answer = advisor.preview({package});
        sample.longestCallMs = std::max(sample.longestCallMs, call.nsecsElapsed() / 1e6);
        if (answer.value(QStringLiteral("state")).toString() != QLatin1String("working"))
            break;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    sample.answerMs = total.nsecsElapsed() / 1e6;
    sample.longestStallMs = meter.longestGapMs();
    sample.workMs = answer.value(QStringLiteral("ms")).toDouble();
    sample.download = answer.value(QStringLiteral("download")).toDouble();
    sample.newPackages = answer.value(QStringLiteral("newPackages")).toInt();
    if (answer.value(QStringLiteral("state")).toString() != QLatin1String("ready"))
        std::fprintf(stderr, "%s: %s\n", qPrintable(package),
                     qPrintable(answer.value(QStringLiteral("error")).toString()));
    return sample;
}

void report(const QString &package, const QString &kind, const std::vector<Sample> &samples)
{
    std::vector<double> answer, work, call, stall;
    for (const Sample &s : samples) {
        answer.push_back(s.answerMs);
        work.push_back(s.workMs);
        call.push_back(s.longestCallMs);
        stall.push_back(s.longestStallMs);
    }
    const Sample first = samples.empty() ? Sample() : samples.front();
    std::printf("%-10s %-5s answer %7.1f ms  work %7.1f ms  longest GUI call %5.2f ms  longest GUI stall %5.1f ms"
                "  download %.0f B, %d new\n",
                qPrintable(package), qPrintable(kind), median(answer), median(work), median(call), median(stall),
                first.download, first.newPackages);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LocalSoftwareManager initialisesApt;
    QStringList args = app.arguments().mid(1);
    const int repeats = args.isEmpty() ? 9 : std::max(1, args.takeFirst().toInt());
    QStringList packages = args;
    if (packages.isEmpty())
        packages << QStringLiteral("vlc") << QStringLiteral("bash");

    for (const QString &package : packages) {
        std::vector<Sample> cold, warm;
        for (int i = 0; i < repeats; ++i) {
            InstallAdvisor advisor;
            cold.push_back(ask(advisor, package));
            // A page asks a while after the last answer, when the marks of
            // that one are undone.
            advisor.forget();
            advisor.waitUntilIdle();
            warm.push_back(ask(advisor, package));
        }
        report(package, QStringLiteral("cold"), cold);
        report(package, QStringLiteral("warm"), warm);
    }
    return 0;
}
