/*
 * Qt Test cases for the catalogue DAO ISoftwareDao and the category DAO SoftCategoryDao, run
 * against SQLite files that StoreFixture sets up. init creates the fixture and sets the global
 * offlineState to 0. Under that state the listings show only entries with isLocalSource 0. cleanup
 * deletes the fixture and sets offlineState back to -1, which hides everything. A test adds rows
 * through the fixture, calls the DAO, and compares the returned package names, page fields, SQL
 * condition text or JSON form with expected values. Data-driven tests pair each _data function
 * with the test function of the same name.
 */
#include "StoreFixture.h"

#include "store/DbConnection.h"
#include "app/DbSchema.h"
#include "base/Globals.h"
#include "store/ISoftwareDao.h"
#include "store/JsonForms.h"
#include "store/KeywordPattern.h"
#include "store/SearchClauses.h"
#include "store/SoftCategoryDao.h"
#include "store/SoftwareDao.h"

#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <limits>

// Catalogue and category queries over real SQLite files.
class TestStoreCatalogue final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void descriptionsOfNamedPackagesOnly();
    void cleanup();
    void visibilityFollowsOfflineState_data();
    void visibilityFollowsOfflineState();
    void keywordMatching_data();
    void keywordMatching();
    void scoreOrderPutsUnratedLast();
    void sortFieldAndDirectionAreWhitelisted_data();
    void sortFieldAndDirectionAreWhitelisted();
    void hostileSortLeavesCatalogueIntact();
    void paging_data();
    void paging();
    void pageOutOfRange_data();
    void pageOutOfRange();
    void pagedSearchFiltersCategoryAndSorts();
    void conditionText_data();
    void conditionText();
    void restoreStatus_data();
    void restoreStatus();
    void listTopBreaksTiesByDownloads();
    void recommendedKeepsCatalogueOrder();
    void categoryCountsMatchTheVisibleCatalogue();
    void categories();
    void unknownStatementNames();
    void damagedCatalogueGivesEmptyResults_data();
    void damagedCatalogueGivesEmptyResults();

private:
    // Package names of the entries in the order the DAO returned them.
    static QStringList names(const QList<ISoftwareModel> &entries) { return StoreFixture::names(entries); }
    // Escapes a keyword with the fixture's LIKE helper before it reaches the DAO; the conditions
    // use '/' as the LIKE escape character, so an escaped '%' matches only a literal percent sign.
    static QString escaped(const QString &keyword) { return StoreFixture::likeEscaped(keyword); }
    // Owned by the test; created in init and deleted in cleanup for every test function and data
    // row.
    StoreFixture *m_fixture = nullptr;
};

void TestStoreCatalogue::init()
{
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
    // offlineState is process-wide; 0 makes the network-repository entries (isLocalSource 0)
    // visible unless a test changes it.
    offlineState = 0;
}

void TestStoreCatalogue::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
    // Resets the global so the next test does not inherit a state a test body changed.
    offlineState = -1;
}

void TestStoreCatalogue::visibilityFollowsOfflineState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("visible");
    // State -1 hides every entry, 0 shows isLocalSource 0 entries and 1 shows only local-source
    // entries; the names are in the order the listing calls return them, net-b before net-a.
    QTest::newRow("offline start value") << -1 << QStringList();
    QTest::newRow("network repository") << 0 << QStringList{"net-b", "net-a"};
    QTest::newRow("local repository") << 1 << QStringList{"usb-a"};
}

void TestStoreCatalogue::visibilityFollowsOfflineState()
{
    QFETCH(int, state);
    QFETCH(QStringList, visible);
    QVERIFY(m_fixture->addCatalogueEntry("net-a", {{"recommend", 1}, {"ratercount", 1}, {"score", 3}}));
    QVERIFY(m_fixture->addCatalogueEntry("net-b", {{"recommend", 1}, {"ratercount", 1}, {"score", 2}}));
    // usb-a is local-source and unrated, so it appears only under state 1.
    QVERIFY(m_fixture->addCatalogueEntry("usb-a", {{"isLocalSource", 1}, {"recommend", 1}}));
    offlineState = static_cast<qint16>(state);
    ISoftwareDao dao;
    QCOMPARE(names(dao.listCatalogue()), visible);
    QCOMPARE(names(dao.listRecommended()), visible);
    QCOMPARE(names(dao.listByCategory(1)), visible);
    QCOMPARE(names(dao.searchByKeyword(QString())), visible);
    // Only sizes are compared for the sorted and top lists; this test checks the visibility
    // filter, not ordering.
    QCOMPARE(names(dao.searchSorted(0, QString(), QString(), QString())).size(), visible.size());
    QCOMPARE(names(dao.listTop(10)).size(), visible.size());
    ISoftwareModel criteria;
    // A default ISoftwareModel sets no criterion, so the page total counts every visible entry.
    QCOMPARE(dao.searchPage(criteria, 1, 12).totalCount, visible.size());
    // These two ignore the visibility rule.
    QCOMPARE(dao.findBySoftware("usb-a").software, QStringLiteral("usb-a"));
    QCOMPARE(dao.findBySoftware("net-a").software, QStringLiteral("net-a"));
    // All three rows come back whatever the state.
    QCOMPARE(dao.listAllDescriptions().size(), 3);
}

void TestStoreCatalogue::keywordMatching_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected");
    // 'tool' matches 'a/b tool' and 'ab tool'; each expected list is in descending package-name
    // order.
    QTest::newRow("plain") << "tool" << QStringList{"slash", "noslash"};
    QTest::newRow("literal percent") << "100%" << QStringList{"percent"};
    QTest::newRow("percent alone") << "%" << QStringList{"percent"};
    QTest::newRow("literal slash") << "a/b" << QStringList{"slash"};
    // Escaping leaves '_' a single-character LIKE wildcard, so 'x_y' matches both 'x_y' and 'xzy'.
    QTest::newRow("underscore is a wildcard") << "x_y" << QStringList{"xzy", "underscore"};
    QTest::newRow("single quote") << "O'Brien" << QStringList{"quote"};
    // The keyword travels as a bound value, not SQL text, so its quote and comment marks only fail
    // to match anything.
    QTest::newRow("quote breaking out") << "' or 1=1 --" << QStringList();
    // short_desc is searched alongside software and title.
    QTest::newRow("matches short description") << "rare phrase" << QStringList{"described"};
    QTest::newRow("no match") << "zzzz" << QStringList();
}

void TestStoreCatalogue::keywordMatching()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    QVERIFY(m_fixture->addCatalogueEntry("percent", {{"title", "100% free"}}));
    // '1000 percent' has no literal '%', so neither percent keyword matches it.
    QVERIFY(m_fixture->addCatalogueEntry("hundred", {{"title", "1000 percent"}}));
    QVERIFY(m_fixture->addCatalogueEntry("slash", {{"title", "a/b tool"}}));
    QVERIFY(m_fixture->addCatalogueEntry("noslash", {{"title", "ab tool"}}));
    QVERIFY(m_fixture->addCatalogueEntry("underscore", {{"title", "x_y"}}));
    QVERIFY(m_fixture->addCatalogueEntry("xzy", {{"title", "xzy"}}));
    QVERIFY(m_fixture->addCatalogueEntry("quote", {{"title", "O'Brien's game"}}));
    QVERIFY(m_fixture->addCatalogueEntry("described", {{"short_desc", "a rare phrase here"}}));
    ISoftwareDao dao;
    // The same escaped key goes through all three search paths, which must agree on the matches.
    const QString key = escaped(keyword);
    // Results come ordered by package name, descending.
    QCOMPARE(names(dao.searchByKeyword(key)), expected);
    QCOMPARE(names(dao.searchSorted(0, key, "software", "desc")), expected);
    ISoftwareModel criteria;
    criteria.keyword = key;
    criteria.sortField = QStringLiteral("software");
    criteria.sort = QStringLiteral("desc");
    // One page of 12 holds every match here (at most eight), so both data and totalCount equal the
    // expected list.
    const PageModel page = dao.searchPage(criteria, 1, 12);
    QCOMPARE(names(page.data), expected);
    QCOMPARE(page.totalCount, expected.size());
}

// Average rating is score/ratercount: five 5, half 4.5, four 4, low 0.5. In SQLite, division by
// zero or by NULL gives NULL, which sorts before numbers ascending and after them descending. The
// two unrated entries are therefore last in desc and first in asc, in either order.
void TestStoreCatalogue::scoreOrderPutsUnratedLast()
{
    QVERIFY(m_fixture->addCatalogueEntry("half", {{"score", 9}, {"ratercount", 2}}));       // 4.5
    QVERIFY(m_fixture->addCatalogueEntry("four", {{"score", 4}, {"ratercount", 1}}));       // 4
    QVERIFY(m_fixture->addCatalogueEntry("zero-raters", {{"score", 10}, {"ratercount", 0}}));
    QVERIFY(m_fixture->addCatalogueEntry("null-raters", {{"score", 10}, {"ratercount", QVariant()}}));
    QVERIFY(m_fixture->addCatalogueEntry("five", {{"score", 5.0}, {"ratercount", 1}}));     // 5
    QVERIFY(m_fixture->addCatalogueEntry("low", {{"score", 2.5}, {"ratercount", 5}}));      // 0.5
    ISoftwareDao dao;
    const QStringList sorted = names(dao.searchSorted(0, QString(), "score/ratercount", "desc"));
    QCOMPARE(sorted.mid(0, 4), (QStringList{"five", "half", "four", "low"}));
    // The unrated pair is compared as a set, since nothing fixes their relative order.
    QCOMPARE(QSet<QString>(sorted.begin() + 4, sorted.end()), (QSet<QString>{"zero-raters", "null-raters"}));
    const QStringList ascending = names(dao.searchSorted(0, QString(), "score/ratercount", "asc"));
    // mid(2) skips the two unrated entries that lead the ascending order.
    QCOMPARE(ascending.mid(2), (QStringList{"low", "four", "half", "five"}));

    ISoftwareModel criteria;
    criteria.sortField = QStringLiteral("score/ratercount");
    criteria.sort = QStringLiteral("desc");
    // The paged search keeps the same order and stops after three.
    QCOMPARE(names(dao.searchPage(criteria, 1, 3).data), (QStringList{"five", "half", "four"}));
}

// Known columns are accepted case-insensitively and written in the column's own spelling, with the
// direction lowercased. The doubled spaces come from the clause's fixed pieces. Anything else
// yields an empty clause rather than an error.
void TestStoreCatalogue::sortFieldAndDirectionAreWhitelisted_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("clause");
    QTest::newRow("column, desc") << "title" << "desc" << " order by title  desc ";
    QTest::newRow("column, no direction") << "size" << "" << " order by size ";
    QTest::newRow("column in other case") << "TotalDownloadedCount" << "ASC"
                                          << " order by totalDownloadedCount  asc ";
    // In SQLite '+' is numeric addition, so the cast score plus '.00' becomes a real; 9 and 2 then
    // divide to 4.5 rather than integer 4.
    QTest::newRow("average rating")
        << "score/ratercount" << "desc" << " order by (cast(score as varchar(100)) + '.00')/ratercount  desc ";
    QTest::newRow("unknown column") << "nosuch" << "desc" << "";
    QTest::newRow("statement in field") << "title; drop table isoftware" << "desc" << "";
    QTest::newRow("expression in field") << "(select 1)" << "" << "";
    QTest::newRow("statement in direction") << "title" << "desc; drop table isoftware" << "";
    // A direction with no field yields no clause.
    QTest::newRow("direction without field") << "" << "desc" << "";
}

void TestStoreCatalogue::sortFieldAndDirectionAreWhitelisted()
{
    QFETCH(QString, field);
    QFETCH(QString, direction);
    // orderClause is static, so it is checked without any database.
    QTEST(ISoftwareDao::orderClause(field, direction), "clause");
}

// A refused sort field or direction drops the ordering but the search still runs; the description
// count at the end shows both rows survived.
void TestStoreCatalogue::hostileSortLeavesCatalogueIntact()
{
    QVERIFY(m_fixture->addCatalogueEntry("one"));
    QVERIFY(m_fixture->addCatalogueEntry("two"));
    ISoftwareDao dao;
    // Not accepted as ordering: the search still answers, unordered.
    QCOMPARE(dao.searchSorted(0, QString(), "software; drop table isoftware", "desc").size(), 2);
    QCOMPARE(dao.searchSorted(0, QString(), "software", "desc; drop table isoftware").size(), 2);
    QCOMPARE(dao.searchSorted(0, QString(), QString(), "desc").size(), 2);
    ISoftwareModel criteria;
    criteria.sortField = QStringLiteral("1; delete from isoftware");
    QCOMPARE(dao.searchPage(criteria, 1, 12).totalCount, 2);
    QCOMPARE(dao.listAllDescriptions().size(), 2);
}

// Pages hold 12 entries and start at (pageNo - 1) * 12: page 3 starts at 24, with one entry left
// of 25 matches and six of 30. Page 4 of 30 starts at 36, past the end, and holds nothing.
void TestStoreCatalogue::paging_data()
{
    QTest::addColumn<int>("matches");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("firstName");
    QTest::newRow("25, page 1") << 25 << 1 << 12 << 0 << "hit00";
    QTest::newRow("25, page 3") << 25 << 3 << 1 << 24 << "hit24";
    QTest::newRow("30, page 3") << 30 << 3 << 6 << 24 << "hit24";
    QTest::newRow("30, page 4 beyond the end") << 30 << 4 << 0 << 36 << "";
    QTest::newRow("no match") << 0 << 1 << 0 << 0 << "";
}

void TestStoreCatalogue::paging()
{
    QFETCH(int, matches);
    QFETCH(int, pageNo);
    QFETCH(int, entries);
    QFETCH(QString, firstName);
    for (int i = 0; i < matches; ++i)
        QVERIFY(m_fixture->addCatalogueEntry(QStringLiteral("hit%1").arg(i, 2, 10, QLatin1Char('0')),
                                             {{"title", "findme"}}));
    // One non-matching entry shows that totalCount counts matches only.
    QVERIFY(m_fixture->addCatalogueEntry("other", {{"title", "something else"}}));
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("findme");
    criteria.sortField = QStringLiteral("software");
    criteria.sort = QStringLiteral("asc");
    const PageModel page = ISoftwareDao().searchPage(criteria, pageNo, 12);
    QCOMPARE(page.data.size(), entries);
    QCOMPARE(page.totalCount, matches);
    // With matches, start and pageSize are filled even past the end; with none, the page keeps
    // zero fields and JsonForms::page renders it as an empty object.
    if (matches > 0) {
        QTEST(page.start, "start");
        QCOMPARE(page.pageSize, 12);
    } else {
        QCOMPARE(page.start, 0);
        QCOMPARE(page.pageSize, 0);
        QCOMPARE(JsonForms::page(page), QStringLiteral("{}"));
    }
    if (!firstName.isEmpty())
        QCOMPARE(page.data.first().software, firstName);
}

// Negative pages or sizes, and page numbers whose start index (pageNo - 1) * pageSize does not fit
// in an int, must all give an empty page.
void TestStoreCatalogue::pageOutOfRange_data()
{
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("negative page") << -1 << 12;
    QTest::newRow("negative size") << 1 << -12;
    QTest::newRow("both negative") << -2 << -12;
    QTest::newRow("start beyond the integer range") << std::numeric_limits<int>::max() << 12;
    QTest::newRow("lowest page") << std::numeric_limits<int>::min() << 12;
}

void TestStoreCatalogue::pageOutOfRange()
{
    QFETCH(int, pageNo);
    QFETCH(int, pageSize);
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_fixture->addCatalogueEntry(QStringLiteral("entry%1").arg(i)));
    // No page, rather than the whole catalogue as one "page".
    const PageModel page = ISoftwareDao().searchPage(ISoftwareModel(), pageNo, pageSize);
    QVERIFY(page.data.isEmpty());
    QCOMPARE(JsonForms::page(page), QStringLiteral("{}"));
}

void TestStoreCatalogue::pagedSearchFiltersCategoryAndSorts()
{
    QVERIFY(m_fixture->addCatalogueEntry("g1", {{"categoryId", 7}, {"totalDownloadedCount", 5}}));
    QVERIFY(m_fixture->addCatalogueEntry("g2", {{"categoryId", 7}, {"totalDownloadedCount", 9}}));
    QVERIFY(m_fixture->addCatalogueEntry("o1", {{"categoryId", 8}, {"totalDownloadedCount", 50}}));
    ISoftwareDao dao;
    ISoftwareModel criteria;
    // categoryId 7 excludes o1 despite its 50 downloads; desc then puts g2 (9) before g1 (5).
    criteria.categoryId = 7;
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"g2", "g1"}));
    QCOMPARE(names(dao.searchSorted(7, QString(), "totalDownloadedCount", "asc")), (QStringList{"g1", "g2"}));
    // Unpaged (page 0) gives the whole result.
    QCOMPARE(dao.searchPage(criteria, 0, 12).data.size(), 2);
}

void TestStoreCatalogue::conditionText_data()
{
    QTest::addColumn<QVariantMap>("criteria");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("boundValues");
    // Empty criteria still yield the visibility term for state 0, with no bound values.
    QTest::newRow("nothing but visibility") << QVariantMap() << " where isLocalSource = 0" << 0;
    // A keyword orders by relevance within the (here absent) sort key; the
    // last term makes the order total.
    const SqlCondition relevance = SearchClauses::relevance(KeywordPattern("a'b"), SearchClauses::Features());
    // Three LIKE placeholders, one per searched column, each escaped by '/', plus whatever values
    // the relevance term binds; the keyword's quote appears in no SQL text.
    QTest::newRow("keyword")
        << QVariantMap{{"keyword", "a'b"}}
        << " where (software like ? ESCAPE '/' or title like ? ESCAPE '/' or short_desc like ? ESCAPE '/') and "
           "isLocalSource = 0 order by " + relevance.text + ", rowid"
        << 3 + relevance.values.size();
    // author is matched by LIKE with one bound value; categoryId and score are written into the
    // text as numbers, and size -1 adds no term at all.
    QTest::newRow("text and number columns")
        << QVariantMap{{"author", "x"}, {"categoryId", "17"}, {"size", "-1"}, {"score", "4.5"}}
        << " where author like ? and categoryId = 17 and isLocalSource = 0 and score = 4.5" << 1;
    // A number criterion that does not parse as a number is dropped, leaving the visibility term
    // alone.
    QTest::newRow("number criterion that is not a number")
        << QVariantMap{{"id", "1 or 1=1"}} << " where isLocalSource = 0" << 0;
    // Found by fuzzing: "inf" is read as a number, but is none in SQL.
    QTest::newRow("infinite score") << QVariantMap{{"score", "inf"}} << " where isLocalSource = 0" << 0;
    // Values that parse but are not finite are dropped as well.
    QTest::newRow("score beyond double range")
        << QVariantMap{{"score", "1e999"}} << " where isLocalSource = 0" << 0;
    QTest::newRow("not-a-number score") << QVariantMap{{"score", "nan"}} << " where isLocalSource = 0" << 0;
    // startIndex and pageSize become 'limit 24, 12', offset first, the order SQLite's LIMIT x, y
    // takes.
    QTest::newRow("order and limit")
        << QVariantMap{{"sortField", "title"}, {"sort", "asc"}, {"startIndex", "24"}, {"pageSize", "12"}}
        << " where isLocalSource = 0 order by title  asc  limit 24, 12" << 0;
}

void TestStoreCatalogue::conditionText()
{
    QFETCH(QVariantMap, criteria);
    QFETCH(int, boundValues);
    // buildCondition takes the criteria as strings in a map and returns the SQL text with the
    // values to bind kept separately.
    const SqlCondition condition = ISoftwareDao().buildCondition(criteria);
    QTEST(condition.text, "text");
    QCOMPARE(condition.values.size(), boundValues);
}

// 0 means no installed row. Only status 7 is kept as the restore status; no row, 3, 5 and 9 all
// restore as 3.
void TestStoreCatalogue::restoreStatus_data()
{
    QTest::addColumn<int>("installedStatus");
    QTest::addColumn<int>("restore");
    QTest::newRow("no row") << 0 << 3;
    QTest::newRow("upgradable") << 7 << 7;
    QTest::newRow("installed") << 3 << 3;
    QTest::newRow("removing") << 5 << 3;
    QTest::newRow("upgraded") << 9 << 3;
}

void TestStoreCatalogue::restoreStatus()
{
    QFETCH(int, installedStatus);
    QVERIFY(m_fixture->addCatalogueEntry("pkg"));
    SoftwareDao installed;
    if (installedStatus != 0)
        QVERIFY(installed.insert(StoreFixture::installedRow("pkg", static_cast<qint16>(installedStatus))));
    ISoftwareDao dao;
    // With no installed row, installedStatusOf answers -1.
    QCOMPARE(dao.installedStatusOf("pkg"), qint16(installedStatus == 0 ? -1 : installedStatus));
    QTEST(int(dao.findBySoftware("pkg").restoreStatus), "restore");
    // Absent from the catalogue: a default record, still with a restore status.
    const ISoftwareModel missing = dao.findBySoftware("missing");
    QCOMPARE(missing.software, QString());
    // id -1 marks the default record, as findCategory also does below.
    QCOMPARE(missing.id, qint64(-1));
    QCOMPARE(missing.restoreStatus, qint16(3));
}

// Averages: best 5, tie-many 4, tie-few 4, worst 1. The tie at 4 goes to the entry with more
// downloads (90 over 3), while worst's 900 downloads do not lift it.
void TestStoreCatalogue::listTopBreaksTiesByDownloads()
{
    QVERIFY(m_fixture->addCatalogueEntry("best", {{"score", 10}, {"ratercount", 2}, {"totalDownloadedCount", 1}}));
    QVERIFY(m_fixture->addCatalogueEntry("tie-few", {{"score", 4}, {"ratercount", 1}, {"totalDownloadedCount", 3}}));
    QVERIFY(m_fixture->addCatalogueEntry("tie-many", {{"score", 8}, {"ratercount", 2}, {"totalDownloadedCount", 90}}));
    QVERIFY(m_fixture->addCatalogueEntry("worst", {{"score", 1}, {"ratercount", 1}, {"totalDownloadedCount", 900}}));
    ISoftwareDao dao;
    QCOMPARE(names(dao.listTop(10)), (QStringList{"best", "tie-many", "tie-few", "worst"}));
    // The limit cuts the same order after two.
    QCOMPARE(names(dao.listTop(2)), (QStringList{"best", "tie-many"}));
}

// Only recommend = 1 entries, in descending name order c then a; 0 and NULL are both left out.
void TestStoreCatalogue::recommendedKeepsCatalogueOrder()
{
    QVERIFY(m_fixture->addCatalogueEntry("a", {{"recommend", 1}}));
    QVERIFY(m_fixture->addCatalogueEntry("b", {{"recommend", 0}}));
    QVERIFY(m_fixture->addCatalogueEntry("c", {{"recommend", 1}}));
    QVERIFY(m_fixture->addCatalogueEntry("d", {{"recommend", QVariant()}}));
    QCOMPARE(names(ISoftwareDao().listRecommended()), (QStringList{"c", "a"}));
}

// countByCategory applies listCatalogue's visibility. In state 0, usb (isLocalSource 1) is not
// counted, and category 9 with no entries gets no key.
void TestStoreCatalogue::categoryCountsMatchTheVisibleCatalogue()
{
    QVERIFY(m_fixture->addCatalogueEntry("a", {{"categoryId", 3}}));
    QVERIFY(m_fixture->addCatalogueEntry("b", {{"categoryId", 3}}));
    QVERIFY(m_fixture->addCatalogueEntry("c", {{"categoryId", 7}}));
    QVERIFY(m_fixture->addCatalogueEntry("usb", {{"categoryId", 3}, {"isLocalSource", 1}}));
    QVERIFY(m_fixture->addCategory(3, "office"));
    QVERIFY(m_fixture->addCategory(7, "net"));
    QVERIFY(m_fixture->addCategory(9, "empty"));
    ISoftwareDao dao;
    const QHash<qint64, int> counts = dao.countByCategory();
    QCOMPARE(counts.value(3), 2);
    QCOMPARE(counts.value(7), 1);
    QVERIFY(!counts.contains(9));
    // The summary from counts is the summary from the listed catalogue.
    const QList<SoftCategoryModel> categories = SoftCategoryDao().listCategories();
    QCOMPARE(JsonForms::categorySummary(categories, counts),
             JsonForms::categorySummary(categories, dao.listCatalogue()));
    // State 1 leaves only usb, in category 3; state -1 leaves nothing.
    offlineState = 1;
    QCOMPARE(dao.countByCategory(), (QHash<qint64, int>{{3, 1}}));
    offlineState = -1;
    QVERIFY(dao.countByCategory().isEmpty());
}

// listCategories returns ids 12 first and 3 last, not in insertion order; an unknown id gives a
// record with id -1.
void TestStoreCatalogue::categories()
{
    QVERIFY(m_fixture->addCategory(3, "office"));
    QVERIFY(m_fixture->addCategory(12, "games"));
    QVERIFY(m_fixture->addCategory(7, "net"));
    SoftCategoryDao dao;
    const QList<SoftCategoryModel> all = dao.listCategories();
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.at(0).id, qint64(12));
    QCOMPARE(all.at(2).id, qint64(3));
    const SoftCategoryModel net = dao.findCategory(7);
    QCOMPARE(net.title, QStringLiteral("net"));
    QCOMPARE(net.path, QStringLiteral("/net"));
    QCOMPARE(net.pid, qint64(0));
    QCOMPARE(dao.findCategory(99).id, qint64(-1));
}

// Statement names choose the SQL. The two known names return a row and a count. Any other name
// gives an empty list, a zero count and an empty page instead of failing.
void TestStoreCatalogue::unknownStatementNames()
{
    QVERIFY(m_fixture->addCatalogueEntry("a"));
    ISoftwareDao dao;
    QCOMPARE(dao.queryList("search_isoftwares", {}).size(), 1);
    QCOMPARE(dao.queryCount("search_isoftwares_count", {}), 1);
    QVERIFY(dao.queryList("other", {}).isEmpty());
    QCOMPARE(dao.queryCount("other_count", {}), 0);
    QCOMPARE(dao.queryPage("other", {}, 1, 12).data.size(), 0);
}

// Each row is a catalogue file the DAO cannot use: bytes that are not a database, a SQLite header
// followed by unusable bytes, a database without isoftware, or isoftware built from the schema
// text cut before its author column.
void TestStoreCatalogue::damagedCatalogueGivesEmptyResults_data()
{
    // The table the catalogue had before its last three columns.
    QString older = DbSchema::catalogue;
    // Cuts the schema text at the author column definition, drops the trailing comma and closes
    // the column list, giving the older table.
    older.truncate(older.indexOf(QLatin1String("author varchar")));
    older.chop(1); // the comma after "company"
    older += QLatin1Char(')');
    // The row fills only the older table's columns, so the data exists yet every DAO call below
    // must still return nothing for it.
    const QString oldRow = QStringLiteral(
        "insert into isoftware (software, id, title, size, status, categoryId, recommend, presenter, "
        "auditor, verified, method, isLocalSource, score, ratercount) "
        "values ('old', 1, 'old', 1, 1, 1, 1, 'p', 'a', 1, 0, 0, 4, 1)");

    QTest::addColumn<QByteArray>("fileContent"); // the whole file when not empty
    QTest::addColumn<QStringList>("statements");  // else a fresh database with these
    QTest::newRow("garbage") << QByteArray(4096, '\x5a') << QStringList();
    QTest::newRow("database header, then garbage")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\xff') << QStringList();
    QTest::newRow("no isoftware table") << QByteArray() << QStringList{"create table other (x int)"};
    QTest::newRow("older table without later columns") << QByteArray() << QStringList{older, oldRow};
}

void TestStoreCatalogue::damagedCatalogueGivesEmptyResults()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(QStringList, statements);
    // A file under the fixture's directory.
    const QString damaged = m_fixture->path(QStringLiteral("damaged.db"));
    if (!fileContent.isEmpty()) {
        QFile file(damaged);
        // Writes the raw bytes straight to the file, bypassing SQLite.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fileContent) == fileContent.size());
    } else {
        {
            // A separate connection name, so the fixture's own connections are untouched while the
            // file is built.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
            db.setDatabaseName(damaged);
            QVERIFY(db.open());
            for (const QString &statement : statements)
                QVERIFY2(QSqlQuery(db).exec(statement), qPrintable(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    }
    // Points the catalogue and description connections at the damaged file, so every call below
    // reads it.
    addConnection(DbConnection::Catalogue, damaged);
    addConnection(DbConnection::AllDescriptions, damaged);

    ISoftwareDao dao;
    QVERIFY(dao.listCatalogue().isEmpty());
    QVERIFY(dao.listRecommended().isEmpty());
    QVERIFY(dao.listByCategory(1).isEmpty());
    QVERIFY(dao.searchByKeyword(QStringLiteral("old")).isEmpty());
    QVERIFY(dao.searchSorted(0, QString(), QStringLiteral("software"), QStringLiteral("desc")).isEmpty());
    QVERIFY(dao.listTop(10).isEmpty());
    QVERIFY(dao.listAllDescriptions().isEmpty());
    // findBySoftware falls back to the default record: empty name, id -1.
    QCOMPARE(dao.findBySoftware(QStringLiteral("old")).software, QString());
    QCOMPARE(dao.findBySoftware(QStringLiteral("old")).id, qint64(-1));
    ISoftwareModel criteria;
    const PageModel page = dao.searchPage(criteria, 1, 12);
    QVERIFY(page.data.isEmpty());
    QCOMPARE(page.totalCount, 0);
    QCOMPARE(JsonForms::page(page), QStringLiteral("{}"));
    // The file is left as it was found.
    if (!fileContent.isEmpty()) {
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte-for-byte comparison with what was written before the DAO ran.
        QCOMPARE(file.readAll(), fileContent);
    }
}

void TestStoreCatalogue::descriptionsOfNamedPackagesOnly()
{
    // More names than one statement takes, from both sources, and names
    // the catalogue does not have.
    QStringList names;
    // i runs 0 to 619, and i % 2 alternates isLocalSource; every third name, 207 in all, is
    // requested, so both sources are asked for.
    for (int i = 0; i < 620; ++i) {
        const QString name = QStringLiteral("pkg-%1").arg(i);
        QVERIFY(m_fixture->addCatalogueEntry(name, {{"isLocalSource", i % 2}}));
        if (i % 3 == 0)
            names << name;
    }
    // Two names that match nothing, one of them with quotes that must stay a plain value.
    names << QStringLiteral("not-in-catalogue") << QStringLiteral("x' or '1'='1");
    QStringList found;
    for (const ISoftwareModel &entry : ISoftwareDao().listDescriptionsOf(names))
        found << entry.software;
    found.sort();
    // Expected is the request minus its last two names; both lists are sorted because result order
    // is not checked.
    QStringList expected = names.mid(0, names.size() - 2);
    expected.sort();
    QCOMPARE(found, expected);
    // An empty name list gives no entries.
    QVERIFY(ISoftwareDao().listDescriptionsOf({}).isEmpty());
}

QTEST_GUILESS_MAIN(TestStoreCatalogue)
#include "test_store_catalogue.moc"
