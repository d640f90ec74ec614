// Times the store queries on a generated catalogue.
//
//   bench_store --prepare <dir> <rows>     create the program's tables in <dir>
//                                          and fill orb_installed_software with
//                                          <rows> rows taken from the catalogue
//   bench_store <dir> <query> <repeats>    run one query <repeats> times and print
//                                          "query median_ms min_ms rows peak_rss_kb base_rss_kb"
//
// Queries: keyword-common, keyword-rare, page3-score, catalogue, catalogue-merge-json,
// all-descriptions, by-state-6; the page object's slots slot-all, slot-keyword-common,
// slot-keyword-rare, slot-page3, check-softwares (records unchanged since the
// last run) and check-softwares-fresh (every record written anew).

#include "store/DbConnection.h"
#include "app/DbSchema.h"
#include "bridge/JSCallQT.h"
#include "tasks/APTTaskManager.h"
#include "app/Globals.h"
#include "store/ISoftwareDao.h"
#include "store/InstalledStateMerge.h"
#include "store/JsonForms.h"
#include "store/LocalSoftwareManager.h"
#include "store/SoftwareDao.h"
#include "store/StoreMetaTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <functional>

namespace {

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
    if (name == QLatin1String("check-softwares"))
        return [] { return pageObject().checkSoftwares(); };
    if (name == QLatin1String("check-softwares-fresh"))
        return [] {
            clearInstalledRows();
            return pageObject().checkSoftwares();
        };
    return {};
}

std::function<int()> queryNamed(const QString &name)
{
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
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: bench_store --prepare <dir> <rows> | bench_store <dir> <query> <repeats>\n";
        return 2;
    }
    registerConnections(args.at(1));
    offlineState = 0;
    const std::function<int()> query = queryNamed(args.at(2));
    if (!query) {
        QTextStream(stderr) << "unknown query " << args.at(2) << '\n';
        return 2;
    }
    LocalSoftwareManager init; // APT set-up is a start-up cost, not a query cost
    const long baseRss = peakRssKb();
    QVector<double> times;
    int rows = 0;
    for (int i = 0; i < args.at(3).toInt(); ++i) {
        QElapsedTimer timer;
        timer.start();
        rows = query();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    out << args.at(2) << ' ' << QString::number(times.at(times.size() / 2), 'f', 1) << ' '
        << QString::number(times.first(), 'f', 1) << ' ' << rows << ' ' << peakRssKb() << ' ' << baseRss << '\n';
    return 0;
}
