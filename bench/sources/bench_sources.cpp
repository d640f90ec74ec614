// Network and repository sources. Run as root: build/bench/sources/bench_sources [repeats=15]
//  1. upload of 1,000 queued comments against the stand-in publishing server
//     (loopback), with the main window's chain: confirm, delete, next batch;
//  2. a medium's mount signal (UDisks stand-in) until the source box offers it;
//  3. choosing the medium (helper: removeAptlist.sh and the local list) until
//     its catalogue answers the home page's first query as JSON.
#include "PrivateSystemBus.h"
#include "PublishingServer.h"
#include "SignedMedium.h"
#include "UDisksStub.h"
#include "StoreFixture.h"
#include "RootHelperService.h"

#include "base/Globals.h"
#include "net/CommentUploader.h"
#include "repo/AptSourceDeviceManage.h"
#include "ui/RepoSourceBox.h"
#include "repo/RepoSwitch.h"
#include "store/ISoftwareDao.h"
#include "store/JsonForms.h"
#include "store/OfflineCommentDao.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Sorts a copy and takes the element at size / 2, so for an even count it is the upper of the two
// middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives 3. An empty list gives 0.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Fills the offline queue through its own DAO. Each comment gets the loop index as appuuid and in
// its text, so the queued comments differ from one another.
void queueComments(int count)
{
    OfflineCommentDao queue;
    for (int i = 0; i < count; ++i) {
        OfflineComment c;
        c.appuuid = i;
        c.userid = 1;
        c.username = QStringLiteral("bench");
        c.commentip = QStringLiteral("127.0.0.1");
        c.commentcontent = QStringLiteral("comment number %1, of a usual length for a short review").arg(i);
        c.commentstatus = 1;
        c.starcount = 5;
        c.commenttime = QStringLiteral("2026-12-13 03:00:00");
        queue.addOfflineComment(c);
    }
}

// Each run starts from a fresh StoreFixture holding 1,000 queued comments. The run is timed from
// the first sendNextBatch until no batch is in flight. It returns false only when the publishing
// server does not start.
bool benchCommentUpload(int repeats)
{
    PublishingServer server;
    if (!server.start())
        return false;
    // These globals are read by the uploader, so they are set before any uploader is built.
    serverBaseUrl = server.origin() + QStringLiteral("/softcenter_new");
    offlineState = 0;
    QVector<double> times;
    for (int run = 0; run < repeats; ++run) {
        StoreFixture store;
        queueComments(1000);
        // Leaves only this run's requests in uploads().
        server.clearLog();
        QNetworkAccessManager manager;
        CommentUploader uploader(&manager);
        // This reproduces the window's chain. Each finished reply is handed to handleReply, and
        // only when that returns true is the next batch sent. It is connected before the first
        // send so that the first reply is caught.
        QObject::connect(&manager, &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
            if (uploader.handleReply(reply))
                uploader.sendNextBatch();
            reply->deleteLater();
        });
        QElapsedTimer timer;
        timer.start();
        uploader.sendNextBatch();
        // Runs the event loop for up to 120 s. If the wait times out, the elapsed time is recorded
        // all the same.
        QTest::qWaitFor([&] { return !uploader.isBatchInFlight(); }, 120000);
        times.append(timer.nsecsElapsed() / 1e6);
        const QList<QList<int>> uploads = server.uploads();
        QSet<int> ids;
        // The checks compare what the server logged with the queue. Every request should carry
        // five ids, the sent count against the distinct count shows repeats, and left is whatever
        // the queue still holds.
        bool allFive = true;
        int sent = 0;
        for (const QList<int> &batch : uploads) {
            allFive = allFive && batch.size() == 5;
            sent += batch.size();
            for (int id : batch)
                ids.insert(id);
        }
        const int left = OfflineCommentDao().count();
        std::printf("comment-upload run %d: %.1f ms, %d requests, %d comments sent, %d distinct, "
                    "all batches of 5: %s, left in queue: %d\n",
                    run + 1, times.last(), int(uploads.size()), sent, int(ids.size()), allFive ? "yes" : "no", left);
    }
    // The per-request figure divides by a fixed 200, which is 1,000 comments in batches of 5, not
    // by the number of requests logged.
    std::printf("comment-upload 1000 comments: median %.1f ms over %d runs (%.2f ms per request)\n",
                median(times), repeats, median(times) / 200);

    // The queue's own share: the same store operations per batch without
    // the network (read, delete the five, ask for more).
    QVector<double> storeTimes;
    // Runs the same read, delete and ask-again cycle on a fresh 1,000-comment queue, with no
    // network, until the queue reports empty.
    for (int run = 0; run < repeats; ++run) {
        StoreFixture store;
        queueComments(1000);
        OfflineCommentDao queue;
        QElapsedTimer timer;
        timer.start();
        while (queue.hasOfflineComments()) {
            QList<qint32> ids;
            for (const OfflineComment &c : queue.firstOfflineComments())
                ids.append(c.commentid);
            queue.deleteOfflineComments(ids);
        }
        storeTimes.append(timer.nsecsElapsed() / 1e6);
    }
    // Gives the store's share as a percentage, e.g. 50 ms of store work against a 400 ms upload
    // prints 12.5 %.
    std::printf("comment-queue store operations alone (200 batches): median %.1f ms, %.1f %% of the upload\n",
                median(storeTimes), 100 * median(storeTimes) / median(times));
    return true;
}

// Builds a signed medium of 20 packages and a mount table file that the watcher reads instead of
// the system's. It wires the source box to the watcher's signals, then times two things per run:
// the mount signal until the box offers the medium, and the choice until the catalogue answers.
bool benchMedium(int repeats)
{
    RootHelperService helper;
    UDisksStub udisks;
    if (!helper.start() || !udisks.start()) {
        std::printf("medium: the helper service or the UDisks stand-in did not start: %s\n",
                    qPrintable(helper.errorString()));
        return false;
    }
    SignedMedium medium;
    QStringList packages;
    for (int i = 0; i < 20; ++i)
        packages.append(QStringLiteral("swcbench-app%1=1.0").arg(i));
    if (!medium.create(QStringLiteral("Bench medium"), packages)) {
        std::printf("medium: %s\n", qPrintable(medium.errorString()));
        return false;
    }
    QTemporaryDir work;
    StoreFixture store;
    // Installs the helper script with empty contents, so choosing a source runs it without effect.
    helper.writeScript(QStringLiteral("removeAptlist.sh"), QByteArray()); // the helper's own, empty
    const QString mtab = work.filePath(QStringLiteral("mtab"));
    // Rewrites the whole table on each call. The root line is always present, and the medium's
    // line only when withMedium is true.
    auto writeTable = [&](bool withMedium) {
        QFile table(mtab);
        table.open(QIODevice::WriteOnly | QIODevice::Truncate);
        table.write("/dev/sda1 / ext4 rw 0 0\n");
        if (withMedium)
            table.write("/dev/sdz1 " + medium.path().toLocal8Bit() + " vfat rw 0 0\n");
    };
    netState = 0;
    AptSourceDeviceManage::Places places;
    places.mountTable = mtab;
    places.fixedDirectory = work.filePath(QStringLiteral("usr"));
    AptSourceDeviceManage watcher(places);
    QComboBox box;
    RepoSwitch repoSwitch(work.path(), QStringLiteral("repo.example.org"));
    RepoSourceBox sourceBox(&box, &watcher, &repoSwitch);
    sourceBox.setProgramDir(work.path());
    sourceBox.setLocalListPath(helper.localListPath());
    sourceBox.setNetworkSourceLine(QStringLiteral("deb http://repo.example.org:83/softcenter_new utopic Main\n"));
    // A device arriving or leaving refills the combo, which is what the first timing waits for.
    QObject::connect(&watcher, &AptSourceDeviceManage::DeviceAdded, &sourceBox,
                     [&] { sourceBox.fillSourceCombo(RepoSourceBox::Device); });
    QObject::connect(&watcher, &AptSourceDeviceManage::DeviceRemoved, &sourceBox,
                     [&] { sourceBox.fillSourceCombo(RepoSourceBox::Device); });
    // What the window's changeStatus keeps: the catalogue lists follow it.
    QObject::connect(&sourceBox, &RepoSourceBox::statusChanged, [](qint8 status) { offlineState = status; });
    // Starts with no medium listed, so the combo holds a single entry. The loop relies on this
    // when it waits for counts of 2 and 1.
    writeTable(false);
    sourceBox.fillSourceCombo(RepoSourceBox::Device);

    QVector<double> offered;
    QVector<double> chosen;
    for (int run = 0; run < repeats; ++run) {
        const QString device = QStringLiteral("bench%1").arg(run);
        // The device is first added without a mount, and the wait is for the watcher to record it.
        // The table then gains the medium before changeDevice reports the mount path, so the
        // refill triggered by that signal already finds it. The timer starts after the file write,
        // so only the signal path is timed.
        udisks.addDevice(device, QStringLiteral("usb"), {}, false, false);
        QTest::qWaitFor([&] { return watcher.lastEvent() == QLatin1String("DeviceAdded"); }, 5000);
        writeTable(true);
        QElapsedTimer timer;
        timer.start();
        udisks.changeDevice(device, {medium.path()}, true);
        // If the box never offers the medium, the 10 s timeout itself is recorded as the run's
        // time.
        QTest::qWaitFor([&] { return box.count() == 2; }, 10000);
        offered.append(timer.nsecsElapsed() / 1e6);

        timer.restart();
        box.setCurrentIndex(1);
        // The timing covers switching to the medium's source and the home page's first query.
        sourceBox.changeSource(1, RepoSourceBox::UserOrNetwork);
        // The home page's first list: the top entries as JSON.
        const QString json = JsonForms::catalogueList(ISoftwareDao().listTop(12));
        chosen.append(timer.nsecsElapsed() / 1e6);
        // The medium was created with packages named swcbench-app0 to swcbench-app19, so their
        // names in the JSON show that the medium's catalogue answered.
        if (!json.contains(QLatin1String("swcbench-app")))
            std::printf("run %d: the medium's catalogue did not answer\n", run + 1);

        // Restores the starting state: back to the first entry as a device source, the medium gone
        // from the table and from UDisks. It then waits for the single entry again so the next run
        // starts alike.
        box.setCurrentIndex(0);
        sourceBox.changeSource(0, RepoSourceBox::Device);
        writeTable(false);
        udisks.removeDevice(device);
        QTest::qWaitFor([&] { return box.count() == 1; }, 10000);
    }
    std::printf("medium mount signal -> source box offers it: median %.2f ms over %d runs (min %.2f, max %.2f)\n",
                median(offered), repeats, *std::min_element(offered.begin(), offered.end()),
                *std::max_element(offered.begin(), offered.end()));
    std::printf("medium chosen -> its catalogue's first page as JSON: median %.2f ms over %d runs (min %.2f, max %.2f)\n",
                median(chosen), repeats, *std::min_element(chosen.begin(), chosen.end()),
                *std::max_element(chosen.begin(), chosen.end()));
    netState = -1;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument gives the repeat count. Without it, the count is 15.
    const int repeats = argc > 1 ? QByteArray(argv[1]).toInt() : 15;
    // Line buffering makes each result line appear as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // First of all: the process's system bus connection (also the one the
    // network access manager's bearer plug-ins open) must be the private one.
    PrivateSystemBus bus;
    if (!bus.start())
        return 1;
    // Without root or a writable /media, only the medium part is skipped and the upload still
    // runs.
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/media")).isWritable())
        std::printf("medium benchmarks skipped: they need root (helper service, /media)\n");
    else if (!benchMedium(repeats))
        return 1;
    // The upload runs a third as often, but at least 3 times: the default 15 gives 5 runs. The
    // exit code is 0 only if the upload bench started.
    return benchCommentUpload(std::max(3, repeats / 3)) ? 0 : 1;
}
