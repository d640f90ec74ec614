// Page timings in the real main window (Xvfb, real bridge) on the whole
// catalogue generated from this machine's APT lists. Each figure runs from
// the user's action to the end of a synchronous repaint of the view after the
// page shows the result. Prints one line per measure: name, median ms, min,
// max, runs.
//   bench_pages [repeats] [catalogue tool arguments ...]
// The arguments after repeats go to swcenter-catalogue --from-apt (for
// instance --no-appstream, or --appstream FOLDER). With SWC_BENCH_SCREENSHOTS
// set to a folder, the run ends with pictures of the home page, a category
// and a details page at 1920x1080 and 780x550 in that folder. With
// SWC_BENCH_SEARCH_ONLY set to blank-separated keywords, the run measures
// only the time from each keyword's search to its painted results (the
// index and the search table on; SWC_BENCH_NO_TABLE: the index alone), and
// ends.

#include "PageSession.h"
#include "XvfbDisplay.h"

#include "app/ProcessDefaults.h"
#include "bridge/QTCallJS.h"
#include "store/SearchIndex.h"
#include "store/SearchTable.h"
#include "store/ISoftwareModel.h"
#include "store/JsonForms.h"
#include "ui/MainWindow.h"
#include "ui/WebMemoryPolicy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QHostAddress>
#include <QDir>
#include <QProcess>
#include <QUdpSocket>
#include <QVector>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <functional>

namespace {

// Spins the event loop without sleeping until the condition holds, then
// paints the view; returns the milliseconds since start, -1 on time-out.
double untilPainted(PageSession &s, const QElapsedTimer &start, const QString &condition)
{
    while (!s.eval(condition).toBool()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (start.elapsed() > 30000)
            return -1;
    }
    s.view()->repaint();
    return start.nsecsElapsed() / 1e6;
}

void report(const char *name, QVector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    std::printf("%-40s %9.1f %9.1f %9.1f %5d\n", name, runs[runs.size() / 2], runs.first(), runs.last(),
                int(runs.size()));
    std::fflush(stdout);
}

QVector<double> repeat(int times, const std::function<double()> &run)
{
    QVector<double> runs;
    for (int i = 0; i < times; ++i)
        runs << run();
    return runs;
}

bool load(PageSession &s, const QString &page)
{
    s.eval(QStringLiteral("location.href = '%1'").arg(page));
    return s.waitForPage(QUrl(page).path(), 30000);
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Home, the graphics category and GIMP's details at a wide and a narrow size.
bool takeScreenshots(PageSession &s, const QString &folder)
{
    qputenv("SWC_TEST_ARTIFACTS", folder.toLocal8Bit());
    const QSize sizes[] = {QSize(1920, 1080), QSize(780, 550)};
    struct View
    {
        const char *name;
        const char *script;
        const char *ready;
    };
    const View views[] = {
        {"home", "location.href = 'home.html'", "!!window.app && !!document.querySelector('.card.software')"},
        {"category", "app.browse(5)", "!!window.app && app.view === 'browse' && !app.loading && app.items.length > 0"},
        {"details", "location.href = 'view_software.html?software=gimp'",
         "!!window.app && !!document.getElementById('main-button')"},
    };
    for (const View &view : views) {
        s.eval(QString::fromLatin1(view.script));
        QTest::qWait(300);
        if (!s.waitFor(QString::fromLatin1(view.ready), 20000))
            return false;
        QTest::qWait(500); // icons
        for (const QSize &size : sizes) {
            const QString path = s.screenshot(QString::fromLatin1(view.name), size);
            std::printf("screenshot %s\n", qPrintable(path));
            if (path.isEmpty())
                return false;
        }
    }
    return true;
}

// Debian's AppStream names and keywords into the catalogue when a lists
// folder with DEP-11 components is given (SWC_BENCH_DEP11), then a fresh
// search index, so that no search below starts a build beside the window.
bool prepareSearch(PageSession &s)
{
    const QString catalogue = s.path() + QStringLiteral("/softwarecenter2.db");
    const QString dep11 = qEnvironmentVariable("SWC_BENCH_DEP11");
    if (!dep11.isEmpty()) {
        QStringList args{catalogue};
        for (const QString &name : QDir(dep11).entryList({QStringLiteral("*_dep11_Components-*.yml.gz")}))
            args << dep11 + QLatin1Char('/') + name;
        if (QProcess::execute(QStringLiteral(SWC_SOURCE_DIR "/bench/store/appstream_text.py"), args) != 0) {
            std::fprintf(stderr, "bench_pages: AppStream text not added\n");
            return false;
        }
    }
    QElapsedTimer t;
    t.start();
    QString error;
    if (!SearchIndex::build(catalogue, s.path() + QStringLiteral("/softwarecenter2-search.db"), &error)) {
        std::fprintf(stderr, "bench_pages: search index not built: %s\n", qPrintable(error));
        return false;
    }
    std::printf("search index built in %.0f ms\n", t.nsecsElapsed() / 1e6);
    return true;
}

double searchToResults(PageSession &s, const QString &keyword)
{
    s.eval(QStringLiteral("app.goHome()"));
    QTest::qWait(100);
    QElapsedTimer t;
    t.start();
    s.eval(QStringLiteral("searchSoftwares('%1')").arg(keyword));
    return untilPainted(s, t, QStringLiteral("!!document.getElementById('shown-keyword') &&"
                                             " document.getElementById('shown-keyword').textContent === '%1' &&"
                                             " (document.querySelectorAll('#results .card.software').length > 0 ||"
                                             "  !!document.getElementById('empty-result'))").arg(keyword));
}

} // namespace

int main(int argc, char **argv)
{
    XvfbDisplay xvfb(QSize(1920, 1080));
    if (!xvfb.start())
        return 2;
    // As the program sets up its process (no OpenGL).
    ProcessDefaults::apply();
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QStringList toolArguments;
    for (int i = 2; i < argc; ++i)
        toolArguments << QString::fromLocal8Bit(argv[i]);

    // The task engine listens on a free port of its own for this run.
    quint16 taskPort = 0;
    {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        taskPort = probe.localPort();
    }
    qputenv("SWCENTER_TASK_PORT", QByteArray::number(taskPort));

    const long rssStart = residentKb();
    PageSession s;
    if (!s.writeCatalogue(QProcessEnvironment::systemEnvironment(), toolArguments) || !s.openWindow()) {
        std::fprintf(stderr, "bench_pages: %s\n", qPrintable(s.errorString()));
        return 1;
    }
    if (!prepareSearch(s))
        return 1;
    const long rssOpened = residentKb();
    // The program's start-up check runs beside the page; let it end.
    QTest::qWait(10000);
    std::printf("rss_kb process start %ld, window opened %ld, 10 s later %ld\n", rssStart, rssOpened, residentKb());
    const QString searchOnly = qEnvironmentVariable("SWC_BENCH_SEARCH_ONLY");
    if (!searchOnly.isEmpty()) {
        // As in a program that has run a while: the search structures
        // loaded, the start-up check over. SWC_BENCH_NO_TABLE: the pages
        // through the statements and the index alone, as before the table.
        if (qEnvironmentVariableIsSet("SWC_BENCH_NO_TABLE"))
            SearchTable::setEnabled(false);
        SearchIndex::refreshInBackground(s.path() + QStringLiteral("/softwarecenter2.db"));
        SearchIndex::waitForBuilds();
        QTest::qWait(10000);
        if (!load(s, QStringLiteral("home.html")))
            return 1;
        for (const QString &keyword : searchOnly.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            report(qPrintable(QStringLiteral("painted %1").arg(keyword)),
                   repeat(repeats, [&] { return searchToResults(s, keyword); }));
            // Of which the page's call of the slot (keyword as page text).
            report(qPrintable(QStringLiteral("slot in the page %1").arg(keyword)), repeat(repeats, [&] {
                       QElapsedTimer t;
                       t.start();
                       s.eval(QStringLiteral("SwcBridge.searchPage(-1, '%1', 'downloads', 'desc', 1).items.length")
                                  .arg(keyword));
                       return t.nsecsElapsed() / 1e6;
                   }));
        }
        return 0;
    }
    const QString total = s.text(QStringLiteral(".side-item.category .count"));
    std::printf("catalogue: %s entries\n%-40s %9s %9s %9s %5s\n", qPrintable(total), "measure", "median_ms",
                "min_ms", "max_ms", "runs");

    report("home-load-to-paint", repeat(repeats, [&] {
        s.eval(QStringLiteral("location.href = 'log.html'"));
        QTest::qWait(300);
        QElapsedTimer t;
        t.start();
        s.view()->load(QUrl::fromLocalFile(s.path() + QStringLiteral("/html/home.html")));
        // The top-rated row, or the desktop applications shown instead
        // while the catalogue has no ratings.
        return untilPainted(s, t, QStringLiteral("!!window.app && document.querySelectorAll('#top-rated .card.software,"
                                                 " #desktop-apps .card.software').length === 12"
                                                 " && document.querySelectorAll('.side-item').length > 2"));
    }));

    // What the home page waits for: the three slots it calls.
    for (const char *slot : {"listSoftCategories()", "listRecommendISoftwares()", "listTopISoftwares(12)",
                             "listDesktopISoftwares(12)",
                             "searchISoftwares(-1, 'lib', 'totalDownloadedCount', 'desc', 1)",
                             "searchISoftwares(-1, '', 'totalDownloadedCount', 'desc', 1)"}) {
        const QString name = QString::fromLatin1(slot);
        report(qPrintable(QStringLiteral("  QT.") + name), repeat(repeats, [&] {
            QElapsedTimer t;
            t.start();
            s.eval(QStringLiteral("QT.") + name + QStringLiteral(".length"));
            return t.nsecsElapsed() / 1e6;
        }));
    }

    int keywordRun = 0;
    const QStringList keywords{QStringLiteral("lib"), QStringLiteral("tetris"), QStringLiteral("python3"),
                               QStringLiteral("editor")};
    report("keyword-to-results", repeat(repeats * 2, [&] {
        return searchToResults(s, keywords.at(keywordRun++ % keywords.size()));
    }));
    // Each keyword alone, through the search index and by scan, alternately.
    for (const QString &keyword : {QStringLiteral("vim"), QStringLiteral("tetris"), QStringLiteral("lib"),
                                   QStringLiteral("python3"), QStringLiteral("浏览器"), QStringLiteral("办公")}) {
        for (const bool index : {true, false}) {
            SearchIndex::setEnabled(index);
            report(qPrintable(QStringLiteral("  %1 (%2)").arg(keyword, index ? QStringLiteral("index")
                                                                             : QStringLiteral("scan"))),
                   repeat(repeats, [&] { return searchToResults(s, keyword); }));
        }
    }
    SearchIndex::setEnabled(true);

    report("all-first-screen", repeat(repeats, [&] {
        s.eval(QStringLiteral("app.goHome()"));
        QTest::qWait(100);
        QElapsedTimer t;
        t.start();
        s.eval(QStringLiteral("app.browse(-1)"));
        return untilPainted(s, t, QStringLiteral("document.querySelectorAll('#results .card.software').length === 12"
                                                 " && !document.getElementById('shown-keyword')"));
    }));

    report("all-next-page", repeat(repeats, [&] {
        QElapsedTimer t;
        const int page = s.eval(QStringLiteral("app.pager.current")).toInt();
        t.start();
        s.eval(QStringLiteral("app.goPage(%1)").arg(page + 1));
        return untilPainted(s, t, QStringLiteral("app.pager.current === %1 && !app.loading").arg(page + 1));
    }));

    const QString somePackage = s.eval(QStringLiteral("app.items[0].software")).toString();
    report("details-load-to-paint", repeat(repeats, [&] {
        s.eval(QStringLiteral("location.href = 'log.html'"));
        QTest::qWait(300);
        QElapsedTimer t;
        t.start();
        s.view()->load(QUrl(QUrl::fromLocalFile(s.path() + QStringLiteral("/html/view_software.html")).toString()
                            + QStringLiteral("?software=") + somePackage));
        return untilPainted(s, t, QStringLiteral("!!window.app && !!document.getElementById('main-button')"
                                                 " && !!document.getElementById('title')"));
    }));

    // A task report as the engine sends it after each worker datagram: one
    // record in JSON form 1 through the program's own page caller; the task
    // page redraws its bar. (Parsing the datagram itself takes microseconds.)
    if (!load(s, QStringLiteral("list_apttasks.html")))
        return 1;
    int percent = 1;
    report("report-to-progress", repeat(repeats * 2, [&] {
        ++percent;
        ISoftwareModel task;
        task.software = QStringLiteral("swcbench");
        task.title = QStringLiteral("swcbench");
        task.APT_CMD = QStringLiteral("install");
        task.APT_EXEC_STATUS = QStringLiteral("inprogress");
        task.BYTES_DONE = QString::number(percent * 1000);
        task.BYTES_TOTAL = QStringLiteral("100000");
        task.SPEED = QStringLiteral("12.0KB/s");
        task.PROGRESS = percent;
        task.softwareStatus = 2;
        QElapsedTimer t;
        t.start();
        s.window()->pageCaller()->receiveAllMSGsFromQT(JsonForms::catalogueList({task}));
        return untilPainted(s, t, QStringLiteral("(function () { var e = document.querySelector("
                                                 "'.task[data-software=swcbench] .percent');"
                                                 " return !!e && e.textContent === '%1%'; })()").arg(percent));
    }));

    // Memory: the home page after each round of browsing 20 pages of "all",
    // five rounds.
    if (!load(s, QStringLiteral("home.html")))
        return 1;
    std::printf("rss_kb home %ld; after rounds of 20 pages:", residentKb());
    for (int round = 0; round < 5; ++round) {
        s.eval(QStringLiteral("app.browse(-1)"));
        for (int page = 2; page <= 21; ++page) {
            s.eval(QStringLiteral("app.goPage(%1)").arg(page));
            QTest::qWait(30);
        }
        s.eval(QStringLiteral("app.goHome()"));
        QTest::qWait(500);
        std::printf(" %ld", residentKb());
        std::fflush(stdout);
    }
    // What of it is heap the allocator keeps after large lists were freed,
    // and what the web engine's caches hold.
    malloc_trim(0);
    const long trimmed = residentKb();
    QWebSettings::clearMemoryCaches();
    QTest::qWait(500);
    std::printf("\nrss_kb after malloc_trim %ld, after clearing the web caches %ld\n", trimmed, residentKb());
    // What the window's release while browsing costs the GUI thread: it
    // runs half a second after a load once five pages have loaded.
    QVector<double> releases;
    for (int round = 0; round < 7; ++round) {
        for (int page = 2; page <= 6; ++page) {
            s.eval(QStringLiteral("app.goPage(%1)").arg(page));
            QTest::qWait(30);
        }
        QElapsedTimer timer;
        timer.start();
        WebMemoryPolicy::releaseUnused();
        releases.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(releases.begin(), releases.end());
    std::printf("release after 5 pages: median %.1f ms, min %.1f, max %.1f (7 runs)\n", releases[3], releases.first(),
                releases.last());
    const QString pictures = qEnvironmentVariable("SWC_BENCH_SCREENSHOTS");
    return pictures.isEmpty() || takeScreenshots(s, pictures) ? 0 : 1;
}
