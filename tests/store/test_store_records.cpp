/*
 * Checks the store's record types from two sides: each is registered as a Qt meta type under its
 * own name, and JsonForms writes each kind with exactly the keys and JSON types its readers
 * expect, keeping text and large numbers intact. Most slots build records in memory, turn them
 * into JSON text through JsonForms and parse that text back with parseArray before checking
 * fields. Two slots read rows through a StoreFixture database instead. initTestCase registers the
 * meta types before any other slot runs, and the last slot checks which installed row
 * InstalledStateMerge copies onto each catalogue entry.
 */
#include "StoreFixture.h"

#include "store/DbConnection.h"
#include "base/Globals.h"
#include "store/ISoftwareDao.h"
#include "store/InstalledStateMerge.h"
#include "store/JsonForms.h"
#include "store/StoreMetaTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

// Records, their JSON forms and the installed-state merge.
class TestStoreRecords final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metaTypesAreRegisteredByName_data();
    void metaTypesAreRegisteredByName();
    void catalogueFormHasItsKeysAndTypes();
    void catalogueFormRoundTripsText_data();
    void catalogueFormRoundTripsText();
    void catalogueFormNumbers_data();
    void catalogueFormNumbers();
    void nullColumnsReadAsZeroOrEmpty();
    void installedFormsWriteIdsAsText();
    void categoryFormsCountEntries();
    void offlineCommentDropsFraction();
    void pageForm_data();
    void pageForm();
    void emptyPageIsEmptyObject();
    void mergeTakesNewestRowPerPackage();
};

// Parses JsonForms output that should be a JSON array. On a parse error, or on a document that is
// not an array, it only logs the first 200 characters. The array it returns is then empty, so the
// caller's own size or key checks are what fail.
static QJsonArray parseArray(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        qWarning() << "not a JSON array:" << text.left(200);
    return doc.array();
}

void TestStoreRecords::initTestCase()
{
    StoreMetaTypes::registerAll();
}

void TestStoreRecords::metaTypesAreRegisteredByName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SoftwareModel") << QByteArray("SoftwareModel");
    QTest::newRow("ISoftwareModel") << QByteArray("ISoftwareModel");
    QTest::newRow("SoftCategoryModel") << QByteArray("SoftCategoryModel");
    QTest::newRow("OfflineComment") << QByteArray("OfflineComment");
    QTest::newRow("PageModel") << QByteArray("PageModel");
}

void TestStoreRecords::metaTypesAreRegisteredByName()
{
    QFETCH(QByteArray, name);
    // QMetaType::type gives UnknownType for a name that was never registered, so each row fails
    // unless registerAll covered that exact spelling.
    QVERIFY(QMetaType::type(name.constData()) != QMetaType::UnknownType);
}

void TestStoreRecords::catalogueFormHasItsKeysAndTypes()
{
    ISoftwareModel entry;
    entry.software = QStringLiteral("gimp");
    entry.id = 77;
    entry.score = 4.5;
    entry.categoryId = 17;
    const QJsonArray array = parseArray(JsonForms::catalogueList({entry}));
    QCOMPARE(array.size(), 1);
    const QJsonObject o = array.first().toObject();
    // The catalogue form has exactly 40 keys, and the record's id is left out of it even though it
    // was set to 77 above.
    QCOMPARE(o.size(), 40);
    QVERIFY(!o.contains(QStringLiteral("id")));
    const QStringList numbers = {"size", "checkedTime", "score", "ratercount", "status", "categoryId",
                                 "recommend", "verified", "downloadedCount", "totalDownloadedCount", "method",
                                 "prevDownloadedCount", "totalUninstalledCount", "isSys", "isLocalSource",
                                 "softwareStatus", "PROGRESS"};
    // Every key must be a JSON number if it is in the list above and a JSON string otherwise. A
    // numeric field added to the form therefore needs adding to the list, and the count of 40
    // changes with it.
    for (const QString &key : o.keys())
        QVERIFY2(numbers.contains(key) ? o.value(key).isDouble() : o.value(key).isString(), qPrintable(key));
    // A fresh, never installed entry.
    QCOMPARE(o.value("softwareStatus").toInt(), 1);
    // Besides status 1, a fresh entry carries progress -1 and "yes" in both APT status keys, none
    // of which were set on the record.
    QCOMPARE(o.value("PROGRESS").toInt(), -1);
    QCOMPARE(o.value("APT_PAUSE_STATUS").toString(), QStringLiteral("yes"));
    QCOMPARE(o.value("APT_CANCEL_STATUS").toString(), QStringLiteral("yes"));
    QCOMPARE(o.value("categoryId").toDouble(), 17.0);
    QCOMPARE(o.value("score").toDouble(), 4.5);
    QCOMPARE(JsonForms::catalogueList({}), QStringLiteral("[]"));
}

void TestStoreRecords::catalogueFormRoundTripsText_data()
{
    QTest::addColumn<QString>("text");
    // The cases cover the characters JSON must escape, control characters, Chinese, a character
    // that takes two UTF-16 units, markup, and a null QString, which reads back as an empty string
    // and compares equal to it.
    QTest::newRow("quotes and backslash") << QStringLiteral("say \"hi\" \\ C:\\path");
    QTest::newRow("line breaks and tab") << QStringLiteral("one\ntwo\r\n\tthree");
    // fromLatin1 turns each byte into one character, so the text holds 0x01, 0x1f, 0x7f, backspace
    // and form feed between plain letters.
    QTest::newRow("control characters") << QString::fromLatin1("a\x01b\x1f\x7f\b\f");
    QTest::newRow("chinese") << QStringLiteral("软件中心");
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80 smile");
    QTest::newRow("markup") << QStringLiteral("</script><b>&amp;");
    QTest::newRow("empty") << QString();
}

void TestStoreRecords::catalogueFormRoundTripsText()
{
    QFETCH(QString, text);
    ISoftwareModel entry;
    entry.software = text;
    entry.long_desc = text + text;
    entry.SPEED = text;
    const QString json = JsonForms::catalogueList({entry, entry});
    const QJsonArray array = parseArray(json);
    QCOMPARE(array.size(), 2);
    const QJsonObject o = array.at(1).toObject();
    QCOMPARE(o.value("software").toString(), text);
    QCOMPARE(o.value("long_desc").toString(), text + text);
    QCOMPARE(o.value("SPEED").toString(), text);
}

void TestStoreRecords::catalogueFormNumbers_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<qint64>("wide");
    // The wide values run from -1 to beyond 32 bits and, in "large double", to 2^53 + 1, which a
    // double cannot hold exactly. That row passes only if checkedTime is written as exact integer
    // digits and the parsed value keeps them as an integer.
    QTest::newRow("fraction") << 4.5 << qint64(-1);
    QTest::newRow("tenth") << 0.1 << qint64(0);
    QTest::newRow("whole double") << 3.0 << qint64(1797082666550LL);
    QTest::newRow("large double") << 1e20 << qint64(9007199254740993LL);
    QTest::newRow("negative") << -1.0 << qint64(-9000000000LL);
}

void TestStoreRecords::catalogueFormNumbers()
{
    QFETCH(double, score);
    QFETCH(qint64, wide);
    ISoftwareModel entry;
    entry.score = score;
    entry.checkedTime = wide;
    entry.size = -7;
    const QJsonObject o = parseArray(JsonForms::catalogueList({entry})).first().toObject();
    QCOMPARE(o.value("score").toDouble(), score);
    QVERIFY(o.value("checkedTime").isDouble());
    QCOMPARE(o.value("checkedTime").toVariant().toLongLong(), wide);
    QCOMPARE(o.value("size").toInt(), -7);
}

void TestStoreRecords::nullColumnsReadAsZeroOrEmpty()
{
    StoreFixture fixture;
    QVERIFY(fixture.isValid());
    // Four columns are stored as SQL NULL, and the DAO must read them back as 0 or as an empty
    // string.
    QVERIFY(fixture.addCatalogueEntry(QStringLiteral("bare"),
                                      {{"ratercount", QVariant()}, {"cversion", QVariant()},
                                       {"categoryId", QVariant()}, {"checkedTime", QVariant()}}));
    const ISoftwareModel entry = ISoftwareDao().findBySoftware(QStringLiteral("bare"));
    QCOMPARE(entry.software, QStringLiteral("bare"));
    QCOMPARE(entry.ratercount, qint64(0));
    QCOMPARE(entry.cversion, QString());
    QCOMPARE(entry.categoryId, qint64(0));
    QCOMPARE(entry.checkedTime, qint64(0));
    // size was not set to null, so it reads back the value stored for a fixture entry, 1000.
    QCOMPARE(entry.size, 1000);
    // Fields that no column fills keep their defaults.
    QCOMPARE(entry.softwareStatus, qint16(1));
    QCOMPARE(entry.queuedTime, qint64(-1));
}

void TestStoreRecords::installedFormsWriteIdsAsText()
{
    SoftwareModel row = StoreFixture::installedRow(QStringLiteral("vlc"), 7);
    row.softwareId = -5;
    row.sys = 1;
    const QJsonObject full = parseArray(JsonForms::installedList({row})).first().toObject();
    // The full installed form has 15 keys and leaves softwareId out. It writes the category as
    // text ("17", from installedRow) while status and installedTime stay numbers.
    QCOMPARE(full.size(), 15);
    QVERIFY(!full.contains("softwareId"));
    QCOMPARE(full.value("categoryId").toString(), QStringLiteral("17"));
    QVERIFY(full.value("status").isDouble());
    QVERIFY(full.value("installedTime").isDouble());

    // The flag picks which of the row's two versions goes under "v": false gives "1.0" and true
    // gives "1.1". The id is written as text, sign included.
    const QJsonObject ignored = parseArray(JsonForms::versionPairs({row}, false)).first().toObject();
    QCOMPARE(ignored.value("id").toString(), QStringLiteral("-5"));
    QCOMPARE(ignored.value("v").toString(), QStringLiteral("1.0"));
    const QJsonObject upgradable = parseArray(JsonForms::versionPairs({row}, true)).first().toObject();
    QCOMPARE(upgradable.value("v").toString(), QStringLiteral("1.1"));

    const QJsonObject summary = parseArray(JsonForms::installedSummary({row})).first().toObject();
    // QJsonObject::keys() returns the keys sorted, so this fixes the summary to exactly these
    // eight short keys.
    QCOMPARE(summary.keys(), (QStringList{"cid", "id", "pg", "sys", "sz", "t", "tt", "v"}));
    QCOMPARE(summary.value("id").toString(), QStringLiteral("-5"));
    QCOMPARE(summary.value("sz").toString(), QStringLiteral("10"));
    QCOMPARE(summary.value("cid").toString(), QStringLiteral("17"));
    QCOMPARE(summary.value("sys").toString(), QStringLiteral("1"));
    // Unlike the version pairs, the summary writes "v" as a number, as it does "t"; ids, size,
    // category and the system flag are text.
    QVERIFY(summary.value("v").isDouble());
    QVERIFY(summary.value("t").isDouble());
}

void TestStoreRecords::categoryFormsCountEntries()
{
    // The summary counts entries per category id: two entries are in 7, one is in 8, which is not
    // among the categories, and none are in 9, whose "count" must still be "0".
    SoftCategoryModel games;
    games.id = 7;
    games.title = QStringLiteral("游戏");
    SoftCategoryModel empty;
    empty.id = 9;
    QList<ISoftwareModel> entries;
    for (int i = 0; i < 3; ++i) {
        ISoftwareModel e;
        e.categoryId = i < 2 ? 7 : 8;
        entries << e;
    }
    const QJsonArray summary = parseArray(JsonForms::categorySummary({games, empty}, entries));
    QCOMPARE(summary.size(), 2);
    QCOMPARE(summary.at(0).toObject().value("id").toString(), QStringLiteral("7"));
    QCOMPARE(summary.at(0).toObject().value("title").toString(), QStringLiteral("游戏"));
    QCOMPARE(summary.at(0).toObject().value("count").toString(), QStringLiteral("2"));
    QCOMPARE(summary.at(1).toObject().value("count").toString(), QStringLiteral("0"));

    const QJsonObject full = parseArray(JsonForms::categoryList({games})).first().toObject();
    QCOMPARE(full.size(), 6);
    QVERIFY(full.value("id").isDouble());
    QVERIFY(full.value("pid").isDouble());
    QVERIFY(full.value("createdtime").isDouble());
}

void TestStoreRecords::offlineCommentDropsFraction()
{
    StoreFixture fixture;
    // The star count is stored as 4.5 to see what the record's integer field makes of it.
    QVERIFY(fixture.exec(DbConnection::OfflineComment,
                         "insert into offlineappcomment(appuuid, userid, username, commentip, commentcontent, "
                         "commentstatus, starcount, commenttime) values (12, 3, 'u', '1.2.3.4', 'good', 1, 4.5, "
                         "'2024-01-01')"));
    QSqlDatabase db = openConnection(DbConnection::OfflineComment);
    QSqlQuery query(db);
    QVERIFY(query.exec("select * from offlineappcomment"));
    QVERIFY(query.next());
    // fromCommentRow reads the query's current row, so it must come after next() and before
    // finish().
    const OfflineComment comment = OfflineComment::fromCommentRow(query);
    query.finish();
    closeConnection(db);
    // starcount is a qint16, and 4.5 comes back as 4.
    QCOMPARE(comment.starcount, qint16(4));
    const QJsonObject o = parseArray(JsonForms::offlineCommentList({comment})).first().toObject();
    QCOMPARE(o.size(), 9);
    QCOMPARE(o.value("starcount").toDouble(), 4.0);
    QCOMPARE(o.value("appuuid").toDouble(), 12.0);
    QCOMPARE(o.value("commenttime").toString(), QStringLiteral("2024-01-01"));
}

void TestStoreRecords::pageForm_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("previous");
    QTest::addColumn<int>("startOfPage");
    // With 12 entries a page, the rows expect the page count to be the total rounded up to whole
    // pages (25 gives 3, 24 gives 2) and the current page to be start / 12 + 1 (24 gives 3). Next
    // is set while the current page is below the count, and previous while it is above 1.
    QTest::newRow("25, first page") << 25 << 0 << 3 << 1 << true << false << 0;
    QTest::newRow("25, last page") << 25 << 24 << 3 << 3 << false << true << 24;
    QTest::newRow("30, second page") << 30 << 12 << 3 << 2 << true << true << 12;
    QTest::newRow("24, last full page") << 24 << 12 << 2 << 2 << false << true << 12;
    QTest::newRow("one entry") << 1 << 0 << 1 << 1 << false << false << 0;
}

void TestStoreRecords::pageForm()
{
    QFETCH(int, total);
    QFETCH(int, start);
    PageModel page;
    page.pageSize = 12;
    page.start = start;
    page.totalCount = total;
    page.categoryName = QStringLiteral("c");
    ISoftwareModel entry;
    entry.software = QStringLiteral("x");
    page.data = {entry};
    // page() returns JSON text, parsed here as an object. toInt(-1) below makes a missing key read
    // as -1 and fail.
    const QJsonObject o = QJsonDocument::fromJson(JsonForms::page(page).toUtf8()).object();
    QCOMPARE(o.value("totalCount").toInt(-1), total);
    QTEST(o.value("totalPageCount").toInt(-1), "pages");
    QTEST(o.value("currentPageNo").toInt(-1), "current");
    QTEST(o.value("nextPage").toBool(), "next");
    QTEST(o.value("previousPage").toBool(), "previous");
    QVERIFY(o.value("nextPage").isBool());
    QTEST(o.value("startOfPage").toInt(-1), "startOfPage");
    QCOMPARE(o.value("start").toInt(-1), start);
    QCOMPARE(o.value("pageSize").toInt(-1), 12);
    QCOMPARE(o.value("categoryName").toString(), QStringLiteral("c"));
    // The entries travel as catalogue-list text, parsed a second time.
    QVERIFY(o.value("data").isString());
    QCOMPARE(parseArray(o.value("data").toString()).first().toObject().value("software").toString(),
             QStringLiteral("x"));
}

void TestStoreRecords::emptyPageIsEmptyObject()
{
    PageModel page;
    page.pageSize = 12;
    page.totalCount = 25;
    // Without entries the page is "{}", even with a total and a page size set; a default PageModel
    // gives the same.
    QCOMPARE(JsonForms::page(page), QStringLiteral("{}"));
    QCOMPARE(JsonForms::page(PageModel()), QStringLiteral("{}"));
    // An unpaged result (page size 0) has no page numbers to give.
    PageModel unpaged;
    unpaged.data = {ISoftwareModel()};
    unpaged.totalCount = 1;
    QCOMPARE(JsonForms::page(unpaged), QStringLiteral("{}"));
}

void TestStoreRecords::mergeTakesNewestRowPerPackage()
{
    QList<ISoftwareModel> entries;
    for (const char *name : {"a", "b", "c"}) {
        ISoftwareModel e;
        e.software = QString::fromLatin1(name);
        entries << e;
    }
    // Newest installation first: the first row of "a" wins.
    const QList<SoftwareModel> rows = {StoreFixture::installedRow("a", 7, 30), StoreFixture::installedRow("a", 3, 20),
                                       StoreFixture::installedRow("c", 2, 10)};
    // apply changes the entries in place, copying onto each entry the status of the row it picks
    // for that package.
    InstalledStateMerge::apply(entries, rows);
    QCOMPARE(entries.at(0).softwareStatus, qint16(7));
    // b has no installed row and keeps the default status 1; c takes 2 from its single row.
    QCOMPARE(entries.at(1).softwareStatus, qint16(1));
    QCOMPARE(entries.at(2).softwareStatus, qint16(2));
}

QTEST_GUILESS_MAIN(TestStoreRecords)
#include "test_store_records.moc"
