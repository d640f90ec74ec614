// The package worker (apt-get-bash.py, as the task manager starts it) against
// bare apt-get: one pair is "install NAME" then "remove NAME" of a local
// 2 MB package through one worker process (started, fed the two task lines,
// each awaited by its final report, input closed, exit awaited), and
// "apt-get -y install NAME" then "apt-get -y remove NAME" with the same APT
// configuration. Pairs alternate which side runs first; prints each pair
// and the median of the worker / apt-get ratios.
//   bench_worker_pairs [pairs=7] [interpreter=/usr/bin/python3] [worker=<staged apt-get-bash.py>]
//
// apt-get gets the environment the worker gives it (LC_ALL=C,
// DEBIAN_FRONTEND=noninteractive), so both sides do the same work.

#include "LocalAptRepo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

const char kPackage[] = "swcbench-payload";
const char kToken[] = "0123456789abcdef0123456789abcdef";
const QStringList kFinalStatuses{"success", "failed", "notAuthorized", "alreadyInstalled", "notInstalled",
                                 "downloadFailed", "cacheBroken"};

// Waits for the final report of the task; its status word, or "" on time-out.
QString awaitFinal(QUdpSocket &socket, const QString &command)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(200))
            continue;
        while (socket.hasPendingDatagrams()) {
            QByteArray data(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(data.data(), data.size());
            const QStringList fields = QString::fromLatin1(data).split(QLatin1Char(';'));
            if (fields.size() >= 3 && fields.at(0) == command && kFinalStatuses.contains(fields.at(2))
                && fields.at(2) != QLatin1String("cacheBroken"))
                return fields.at(2);
        }
    }
    return QString();
}

double workerPair(const QString &interpreter, const QString &worker, const QProcessEnvironment &environment,
                  bool *ok)
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("SWC_WORKER_TOKEN"), QString::fromLatin1(kToken));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(interpreter, {worker, QString::number(socket.localPort())});
    process.waitForStarted();
    process.write(QByteArray("install ") + kPackage + "\r\n");
    process.waitForBytesWritten();
    const QString installed = awaitFinal(socket, QStringLiteral("install"));
    process.write(QByteArray("remove ") + kPackage + "\r\n");
    process.waitForBytesWritten();
    const QString removed = awaitFinal(socket, QStringLiteral("remove"));
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const double ms = timer.nsecsElapsed() / 1e6;
    *ok = installed == QLatin1String("success") && removed == QLatin1String("success");
    if (!*ok)
        std::fprintf(stderr, "worker: install %s, remove %s\n", qPrintable(installed), qPrintable(removed));
    return ms;
}

double aptGetPair(const QProcessEnvironment &environment, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    *ok = true;
    for (const char *action : {"install", "remove"}) {
        QProcess aptGet;
        aptGet.setProcessEnvironment(environment);
        aptGet.setProcessChannelMode(QProcess::MergedChannels);
        aptGet.start(QStringLiteral("apt-get"), {QStringLiteral("-y"), QString::fromLatin1(action),
                                                 QString::fromLatin1(kPackage)});
        aptGet.waitForFinished(120000);
        aptGet.readAll();
        *ok = *ok && aptGet.exitStatus() == QProcess::NormalExit && aptGet.exitCode() == 0;
    }
    return timer.nsecsElapsed() / 1e6;
}

// CPU time (user + system) of the children reaped so far, in ms: the
// worker, apt-get, dpkg and the maintainer scripts. Less at the mercy of a
// loaded machine than the wall time.
double childrenCpuMs()
{
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString interpreter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/usr/bin/python3");
    const QString worker =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(SWC_BINARY_DIR "/program/apt-get-bash.py");

    LocalAptRepo repo;
    LocalAptRepo::Package package;
    package.name = QString::fromLatin1(kPackage);
    package.payloadBytes = 2 * 1024 * 1024;
    if (!repo.addPackage(package) || !repo.publish(LocalAptRepo::Transport::File) || !repo.update()) {
        std::fprintf(stderr, "bench_worker_pairs: %s\n", qPrintable(repo.errorString()));
        return 1;
    }
    QProcessEnvironment environment = repo.environment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));

    std::printf("worker %s, interpreter %s, package %s (2 MB, file repository), %d pairs\n", qPrintable(worker),
                qPrintable(interpreter), kPackage, pairs);
    std::printf("%-6s %10s %10s %7s %10s %10s %7s\n", "pair", "worker_ms", "apt_ms", "ratio", "worker_cpu",
                "apt_cpu", "ratio");
    QVector<double> workerMs, aptMs, ratios, workerCpu, aptCpu, cpuRatios;
    bool ok = true;
    // One unmeasured round first: caches, the .deb in APT's archive cache.
    aptGetPair(environment, &ok);
    for (int pair = 0; pair < pairs; ++pair) {
        bool workerOk = false;
        bool aptOk = false;
        double w = 0, a = 0, wc = 0, ac = 0;
        const auto runWorker = [&] {
            const double before = childrenCpuMs();
            w = workerPair(interpreter, worker, environment, &workerOk);
            wc = childrenCpuMs() - before;
        };
        const auto runAptGet = [&] {
            const double before = childrenCpuMs();
            a = aptGetPair(environment, &aptOk);
            ac = childrenCpuMs() - before;
        };
        if (pair % 2 == 0) {
            runWorker();
            runAptGet();
        } else {
            runAptGet();
            runWorker();
        }
        if (!workerOk || !aptOk) {
            std::fprintf(stderr, "bench_worker_pairs: pair %d failed (worker %d, apt-get %d)\n", pair + 1, workerOk,
                         aptOk);
            return 1;
        }
        workerMs << w;
        aptMs << a;
        ratios << w / a;
        workerCpu << wc;
        aptCpu << ac;
        cpuRatios << wc / ac;
        std::printf("%-6d %10.0f %10.0f %7.3f %10.0f %10.0f %7.3f\n", pair + 1, w, a, w / a, wc, ac, wc / ac);
        std::fflush(stdout);
    }
    std::printf("median %10.0f %10.0f %7.3f %10.0f %10.0f %7.3f\n", median(workerMs), median(aptMs), median(ratios),
                median(workerCpu), median(aptCpu), median(cpuRatios));
    return 0;
}
