// Datagrams per second that the task engine handles with 500 queued tasks,
// the longest stall of the GUI thread meanwhile, and the time of one page
// notification (both web views). Run: build/bench/tasks/bench_tasks

#include "store/DbConnection.h"
#include "app/DbSchema.h"
#include "base/Globals.h"
#include "bridge/QTCallJS.h"
#include "store/JsonForms.h"
#include "tasks/APTTaskManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QWebFrame>
#include <QWebView>

#include <algorithm>
#include <cstdio>

namespace {

const int kQueuedTasks = 500;

// A page that does what a task list page does with a message: parse it and
// put a line of it into the document.
const char kPage[] =
    "<html><body><div id='t'></div><script>"
    "var n = 0;"
    "function receiveAllMSGsFromQT(list) { n++;"
    "  var r = list[0]; document.getElementById('t').textContent ="
    "  r.software + ' ' + r.APT_EXEC_STATUS + ' ' + r.PROGRESS + '% ' + r.SPEED; }"
    "</script></body></html>";

// A worker that takes every line and answers nothing. It leaves the channel
// token it got beside itself, for the sender of the socket runs.
const char kSilentWorker[] =
    "import os, sys\n"
    "open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'token'), 'w')"
    ".write(os.environ.get('SWC_WORKER_TOKEN', ''))\n"
    "for _ in iter(sys.stdin.buffer.readline, b''):\n    pass\n";

void loadPage(QWebView *view)
{
    QSignalSpy loaded(view, &QWebView::loadFinished);
    view->setHtml(QString::fromLatin1(kPage));
    if (loaded.isEmpty())
        loaded.wait(10000);
}

QByteArray progressDatagram(int i)
{
    // The running task's download report; every lookup walks all queues.
    const qint64 total = 50000000;
    const qint64 done = (qint64(i) * 2500) % total;
    return QStringLiteral("install;pkg-0;inprogress;%1;%2;1.5MB/s;0;yes;yes;Retrieving file 1 of 1;%1;%2")
        .arg(done).arg(total).toLatin1();
}

quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

// Sends count datagrams at the given rate from its own thread.
class Sender : public QThread
{
public:
    Sender(quint16 port, const QByteArray &token, int count, int perSecond)
        : m_port(port), m_token(token), m_count(count), m_perSecond(perSecond) {}

protected:
    void run() override
    {
        QUdpSocket socket;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < m_count; ++i) {
            const qint64 due = qint64(i) * 1000000 / m_perSecond;   // microseconds
            while (clock.nsecsElapsed() / 1000 < due)
                QThread::usleep(50);
            socket.writeDatagram(progressDatagram(i) + ';' + m_token, QHostAddress::LocalHost, m_port);
        }
    }

private:
    quint16 m_port;
    QByteArray m_token;
    int m_count;
    int m_perSecond;
};

// The longest gap between ticks of a 1 ms timer on the GUI thread.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start() { m_longest = 0; m_clock.start(); m_timer.start(1); }
    void stop() { m_timer.stop(); }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

QByteArray workerToken(const QString &workerDir)
{
    QFile file(workerDir + QStringLiteral("/token"));
    for (int attempt = 0; attempt < 500 && !file.exists(); ++attempt)
        QThread::msleep(10);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    addConnection(DbConnection::Installed, dir.filePath(QStringLiteral("softwarecenter.db")));
    addConnection(DbConnection::Catalogue, dir.filePath(QStringLiteral("softwarecenter2.db")));
    addConnection(DbConnection::Category, dir.filePath(QStringLiteral("softwarecenter3.db")));
    addConnection(DbConnection::AllDescriptions, dir.filePath(QStringLiteral("softwarecenter2.db")));
    addConnection(DbConnection::SearchLog, dir.filePath(QStringLiteral("data/searchlog.db")));
    addConnection(DbConnection::CommentStatus, dir.filePath(QStringLiteral("data/comment.db")));
    addConnection(DbConnection::OfflineComment, dir.filePath(QStringLiteral("data/offlineappcomment.db")));
    DbSchema::createTables();
    QFile worker(dir.filePath(QStringLiteral("apt-get-bash.py")));
    if (!worker.open(QIODevice::WriteOnly) || worker.write(kSilentWorker) < 0)
        return 1;
    worker.close();
    setProgramDir(dir.path());

    QWebView mainView, taskView;
    loadPage(&mainView);
    loadPage(&taskView);
    QTCallJS qtCallJS(&mainView, &taskView);

    APTTaskManager manager(freePort());
    qtCallJS.follow(&manager);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kQueuedTasks; ++i)
        manager.installSoftware(QStringLiteral("pkg-%1").arg(i), QStringLiteral("1.0"));
    std::printf("queued %d install tasks in %lld ms (%d in the queues)\n", kQueuedTasks,
                static_cast<long long>(clock.elapsed()), manager.taskCount());

    // 1. Handling alone, as fast as possible.
    const int direct = 20000;
    clock.restart();
    for (int i = 0; i < direct; ++i)
        manager.handleDatagram(progressDatagram(i));
    const double directSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("direct: %d datagrams in %.3f s = %.0f datagrams/s (%.1f us each, page calls included)\n",
                direct, directSeconds, direct / directSeconds, directSeconds * 1e6 / direct);

    // 2. Through the socket at 10,000/s from another thread, with a probe
    //    of the GUI thread's longest stall.
    for (const int rate : {20000, 10000}) {
        const int count = rate * 3;
        QSignalSpy handled(&qtCallJS, &QTCallJS::downloadProgress);
        StallProbe probe;
        Sender sender(manager.port(), workerToken(dir.path()), count, rate);
        probe.start();
        clock.restart();
        sender.start();
        while (!sender.isFinished() || clock.elapsed() < 200) {
            app.processEvents(QEventLoop::AllEvents, 5);
            if (clock.elapsed() > 60000)
                break;
        }
        // Let the last ones in.
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 500)
            app.processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        const double seconds = (clock.elapsed() - 500) / 1000.0;
        std::printf("udp at %d/s: %d of %d handled in %.2f s = %.0f datagrams/s; longest GUI stall %lld ms\n",
                    rate, handled.size(), count, seconds, handled.size() / seconds,
                    static_cast<long long>(probe.longestMs()));
    }

    // 3. One page notification: JSON of one record, evaluated in both views.
    ISoftwareModel record;
    record.software = QStringLiteral("pkg-0");
    record.title = QStringLiteral("Package 0");
    record.long_desc = QString(400, QLatin1Char('x'));
    const int notifications = 5000;
    clock.restart();
    for (int i = 0; i < notifications; ++i) {
        record.PROGRESS = i % 100;
        qtCallJS.receiveAllMSGsFromQT(JsonForms::catalogueList({record}));
    }
    const double notifySeconds = clock.nsecsElapsed() / 1e9;
    std::printf("notifyPages: %.1f us per task record (JSON + both views), %d calls\n",
                notifySeconds * 1e6 / notifications, notifications);
    clock.restart();
    for (int i = 0; i < notifications; ++i)
        JsonForms::catalogueList({record});
    std::printf("  of which JSON: %.1f us\n", clock.nsecsElapsed() / 1e3 / notifications);

    setProgramDir(QString());
    return 0;
}
