// Times the store queries on a generated catalogue.
//
//   bench_store --prepare <dir> <rows>     create the program's tables in <dir>
//                                          and fill orb_installed_software with
//                                          <rows> rows taken from the catalogue
//   bench_store <dir> <query> <repeats>    run one query <repeats> times and print
//                                          "query median_ms min_ms rows peak_rss_kb base_rss_kb
//                                          cpu_median_ms"
//
//   bench_store --build-index <dir>        build the search index of <dir>'s catalogue
//                                          and print "build_ms index_bytes"
//   bench_store --top <dir> <keyword> <n>   the first <n> entries of the search the
//                                          pages make (paged, downloads descending)
//
// Queries: keyword-common, keyword-rare, page3-score, catalogue, catalogue-merge-json,
// all-descriptions, by-state-6; the page object's slots slot-all, slot-keyword-common,
// slot-keyword-rare, slot-page3, slot-home-desktop, slot-home-rated (the
// home page's second row), check-softwares (records unchanged since the
// last run) and check-softwares-fresh (every record written anew); the
// search as the pages make it (page 1 of 12, downloads descending: the
// count and the page) through the index or by scan: page-index:<keyword>,
// page-scan:<keyword>; the page object's slot as the home page calls it for
// a keyword typed into the search box (page 1, downloads descending, the
// keyword as page text): slot-page:<keyword>; loading the search table of
// the catalogue: table-load.

#include "store/DbConnection.h"
#include "app/DbSchema.h"
#include "bridge/JSCallQT.h"
#include "tasks/APTTaskManager.h"
#include "base/Globals.h"
#include "store/ISoftwareDao.h"
#include "store/InstalledStateMerge.h"
#include "store/JsonForms.h"
#include "store/LocalSoftwareManager.h"
#include "store/SearchIndex.h"
#include "store/SearchTable.h"
#include "store/SoftwareDao.h"
#include "store/StoreMetaTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTextStream>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <functional>

namespace {

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void registerConnections(const QString &dir)
{
    addConnection(DbConnection::Installed, dir + QStringLiteral("/softwarecenter.db"));
    addConnection(DbConnection::Catalogue, dir + QStringLiteral("/softwarecenter2.db"));
    addConnection(DbConnection::AllDescriptions, dir + QStringLiteral("/softwarecenter2.db"));
    addConnection(DbConnection::Category, dir + QStringLiteral("/softwarecenter3.db"));
    addConnection(DbConnection::SearchLog, dir + QStringLiteral("/searchlog.db"));
    addConnection(DbConnection::CommentStatus, dir + QStringLiteral("/comment.db"));
    addConnection(DbConnection::OfflineComment, dir + QStringLiteral("/offlineappcomment.db"));
}

int prepare(const QString &dir, int rows)
{
    registerConnections(dir);
    DbSchema::createTables();
    QSqlDatabase db = openConnection(DbConnection::Installed);
    QSqlQuery query(db);
    query.exec(QStringLiteral("attach database '%1/softwarecenter2.db' as cat").arg(dir));
    query.exec(QStringLiteral("delete from orb_installed_software"));
    const bool ok = query.exec(QStringLiteral(
        "insert into orb_installed_software select software, id, title, ifnull(cversion, ''), "
        "1700000000000 + id, 0, cversion, size, case when id % 10 = 0 then 7 else 3 end, 0, cmd, method, "
        "ifnull(categoryId, 0), isSys, short_desc, 1 from cat.isoftware order by (id * 7919) % 65521 limit %1")
                                   .arg(rows));
    query.finish();
    closeConnection(db);
    return ok ? 0 : 1;
}

// The page object as pages reach it; its task engine is never asked.
JSCallQT &pageObject()
{
    static JSCallQT object(new APTTaskManager(0), nullptr);
    return object;
}

void clearInstalledRows()
{
    QSqlDatabase db = openConnection(DbConnection::Installed);
    QSqlQuery(db).exec(QStringLiteral("delete from orb_installed_software"));
    closeConnection(db);
}

std::function<int()> slotNamed(const QString &name)
{
    if (name == QLatin1String("slot-all"))
        return [] { return pageObject().listISoftwaresByCategoryId(-1).size(); };
    if (name == QLatin1String("slot-keyword-common"))
        return [] { return pageObject().searchISoftwares(QStringLiteral("lib")).size(); };
    if (name == QLatin1String("slot-keyword-rare"))
        return [] { return pageObject().searchISoftwares(QStringLiteral("tetris")).size(); };
    if (name == QLatin1String("slot-page3"))
        return [] {
            return pageObject()
                .searchISoftwares(-1, QString(), QStringLiteral("score/ratercount"), QStringLiteral("desc"), 3)
                .size();
        };
    // The home page's second row (the well-known list is the program
    // directory's data/well-known-apps.txt).
    if (name == QLatin1String("slot-home-desktop"))
        return [] { return pageObject().listDesktopISoftwares(24).size(); };
    if (name == QLatin1String("slot-home-rated"))
        return [] { return pageObject().listTopRatedISoftwares(12).size(); };
    if (name == QLatin1String("check-softwares"))
        return [] { return pageObject().checkSoftwares(); };
    if (name == QLatin1String("check-softwares-fresh"))
        return [] {
            clearInstalledRows();
            return pageObject().checkSoftwares();
        };
    return {};
}

// The criteria of the page's search for a keyword, as the page bridge
// escapes it.
ISoftwareModel pageCriteria(const QString &keyword)
{
    ISoftwareModel criteria;
    criteria.keyword = JSCallQT::escapeLike(keyword);
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    return criteria;
}

int buildIndex(const QString &dir)
{
    setProgramDir(dir);
    const QString catalogue = dir + QStringLiteral("/softwarecenter2.db");
    const QString index = SearchIndex::indexFileFor(catalogue);
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!SearchIndex::build(catalogue, index, &error)) {
        QTextStream(stderr) << "index not built: " << error << '\n';
        return 1;
    }
    QTextStream(stdout) << QString::number(timer.nsecsElapsed() / 1e6, 'f', 0) << ' ' << QFileInfo(index).size()
                        << '\n';
    return 0;
}

int printTop(const QString &dir, const QString &keyword, int count)
{
    setProgramDir(dir);
    const PageModel page = ISoftwareDao().searchPage(pageCriteria(keyword), 1, 12);
    QStringList names;
    for (const ISoftwareModel &entry : page.data.mid(0, count))
        names << entry.software;
    QTextStream(stdout) << names.join(QStringLiteral(", ")) << '\n';
    return 0;
}

std::function<int()> queryNamed(const QString &name)
{
    if (name.startsWith(QLatin1String("page-index:")) || name.startsWith(QLatin1String("page-scan:"))) {
        const bool index = name.startsWith(QLatin1String("page-index:"));
        const QString keyword = name.section(QLatin1Char(':'), 1);
        return [index, keyword] {
            SearchIndex::setEnabled(index);
            const PageModel page = ISoftwareDao().searchPage(pageCriteria(keyword), 1, 12);
            const bool used = SearchIndex::lastSearchPath() == SearchIndex::Path::Index;
            if (used != index)
                QTextStream(stderr) << "warning: " << keyword << (used ? " used" : " did not use") << " the index\n";
            return page.totalCount;
        };
    }
    if (name == QLatin1String("table-load"))
        return [] {
            const QString catalogue = dataDir() + QStringLiteral("/softwarecenter2.db");
            return SearchTable::loadNow(catalogue) ? SearchTable::readyFor(catalogue)->size() : -1;
        };
    if (name.startsWith(QLatin1String("slot-page:"))) {
        // Page text: the keyword's UTF-8 bytes, one per character.
        const QString pageText = QString::fromLatin1(name.section(QLatin1Char(':'), 1).toUtf8());
        return [pageText] {
            const QString json = pageObject().searchISoftwares(-1, pageText, QStringLiteral("totalDownloadedCount"),
                                                               QStringLiteral("desc"), 1);
            return QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("totalCount")).toInt();
        };
    }
    if (name.startsWith(QLatin1String("slot-")) || name.startsWith(QLatin1String("check-")))
        return slotNamed(name);
    if (name == QLatin1String("keyword-common"))
        return [] { return ISoftwareDao().searchByKeyword(QStringLiteral("lib")).size(); };
    if (name == QLatin1String("keyword-rare"))
        return [] { return ISoftwareDao().searchByKeyword(QStringLiteral("tetris")).size(); };
    if (name == QLatin1String("page3-score"))
        return [] {
            ISoftwareModel criteria;
            criteria.sortField = QStringLiteral("score/ratercount");
            criteria.sort = QStringLiteral("desc");
            return ISoftwareDao().searchPage(criteria, 3, 12).data.size();
        };
    if (name == QLatin1String("catalogue"))
        return [] { return ISoftwareDao().listCatalogue().size(); };
    if (name == QLatin1String("catalogue-merge-json"))
        return [] {
            QList<ISoftwareModel> entries = ISoftwareDao().listCatalogue();
            InstalledStateMerge::apply(entries, SoftwareDao().listAll());
            return JsonForms::catalogueList(entries).size() > 2 ? entries.size() : 0;
        };
    if (name == QLatin1String("all-descriptions"))
        return [] { return ISoftwareDao().listAllDescriptions().size(); };
    if (name == QLatin1String("by-state-6"))
        return [] { return LocalSoftwareManager().listByState(6).size(); };
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StoreMetaTypes::registerAll();
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() == 4 && args.at(1) == QLatin1String("--prepare"))
        return prepare(args.at(2), args.at(3).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("--build-index"))
        return buildIndex(args.at(2));
    if (args.size() == 5 && args.at(1) == QLatin1String("--top")) {
        registerConnections(args.at(2));
        offlineState = 0;
        return printTop(args.at(2), args.at(3), args.at(4).toInt());
    }
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: bench_store --prepare <dir> <rows> | bench_store <dir> <query> <repeats>\n";
        return 2;
    }
    registerConnections(args.at(1));
    setProgramDir(args.at(1));
    offlineState = 0;
    const std::function<int()> query = queryNamed(args.at(2));
    if (!query) {
        QTextStream(stderr) << "unknown query " << args.at(2) << '\n';
        return 2;
    }
    LocalSoftwareManager init; // APT set-up is a start-up cost, not a query cost
    if (args.at(2).startsWith(QLatin1String("slot-page:"))) {
        // What a running program has done before the user types: the search
        // structures of the catalogue are ready.
        query();
        SearchIndex::waitForBuilds();
    }
    const long baseRss = peakRssKb();
    QVector<double> times;
    QVector<double> cpuTimes;
    int rows = 0;
    for (int i = 0; i < args.at(3).toInt(); ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        rows = query();
        times.append(timer.nsecsElapsed() / 1e6);
        cpuTimes.append(threadCpuMs() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    // The thread's CPU time beside the wall time: on a machine shared with
    // other builds the wall time also holds the waits for a core.
    out << args.at(2) << ' ' << QString::number(times.at(times.size() / 2), 'f', 1) << ' '
        << QString::number(times.first(), 'f', 1) << ' ' << rows << ' ' << peakRssKb() << ' ' << baseRss << ' '
        << QString::number(cpuTimes.at(cpuTimes.size() / 2), 'f', 2) << '\n';
    return 0;
}
