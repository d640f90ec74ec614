/*
 * Exercises SoftwareDao, the installed-software store, against a real SQLite file provided by
 * StoreFixture, which init creates and cleanup deletes for every test. Rows are built with
 * StoreFixture::installedRow. Each test then checks how status codes group rows into the
 * upgradable, removable, installed and statusMap lists, and how the record and ignored values and
 * the fglrx machine flag change those groupings. Other tests cover keyword search, name lookups
 * that contain quotes, and updates and deletes. The DAO overloads that take an open connection are
 * tested by passing one handle through a sequence of calls. bFglrxMachine is a global, reset
 * around every test so one row's machine setting never reaches another.
 */
#include "StoreFixture.h"

#include "store/DbConnection.h"
#include "base/Globals.h"
#include "store/SoftwareDao.h"

#include <QSignalSpy>
#include <QtTest>

// The installed-software store over a real SQLite file.
class TestStoreInstalled final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rowRoundTrip();
    void emptyTextFieldsAreStored();
    void fglrxRule_data();
    void fglrxRule();
    void upgradeCountSkipsIgnoredRows();
    void listsFilterByGroupAndRecord_data();
    void listsFilterByGroupAndRecord();
    void statusMapGroups();
    void statusMapOfUnknownNames();
    void searchMatching_data();
    void searchMatching();
    void findByPackageNamesBindsNames();
    void setAndDelete();
    void givenConnectionIsReused();
    void versionPairForms();

private:
    // Keeps the DAO's order, so tests can compare list order as well as membership.
    static QStringList names(const QList<SoftwareModel> &rows);
    StoreFixture *m_fixture = nullptr;
};

QStringList TestStoreInstalled::names(const QList<SoftwareModel> &rows)
{
    QStringList result;
    for (const SoftwareModel &row : rows)
        result << row.packageName;
    return result;
}

void TestStoreInstalled::init()
{
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
    // Each test starts as a machine without fglrx. fglrxRule sets the flag per data row.
    bFglrxMachine = false;
}

void TestStoreInstalled::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
    bFglrxMachine = false;
}

void TestStoreInstalled::rowRoundTrip()
{
    SoftwareDao dao;
    // A softwareId of 9000000000 is beyond the 32-bit range, so the round trip shows the id is
    // stored as 64-bit.
    SoftwareModel row = StoreFixture::installedRow("gimp", -1, 1700000000123LL);
    row.softwareId = 9000000000LL;
    row.cmd = QStringLiteral("/usr/bin/gimp");
    row.sys = 1;
    row.short_desc = QStringLiteral("GNU Image Manipulation Program");
    QVERIFY(dao.insert(row));
    QVERIFY(!dao.insert(row)); // primary key
    const SoftwareModel read = dao.findByPackageName("gimp");
    QCOMPARE(read.packageName, row.packageName);
    QCOMPARE(read.softwareId, row.softwareId);
    QCOMPARE(read.installedTime, row.installedTime);
    QCOMPARE(read.status, qint16(-1)); // -1 is kept ...
    QVERIFY(SoftwareDao::isInstalling(read.status)); // ... and counts as installing
    QCOMPARE(read.cmd, row.cmd);
    QCOMPARE(read.sys, qint16(1));
    QCOMPARE(read.short_desc, row.short_desc);
    // The test never sets categoryId, so 17 is the value installedRow puts in.
    QCOMPARE(read.categoryId, qint64(17));
    QCOMPARE(dao.findBySoftwareId(9000000000LL).packageName, QStringLiteral("gimp"));
    // A missing name gives a default model: an empty package name and status -1.
    QCOMPARE(dao.findByPackageName("absent").packageName, QString());
    QCOMPARE(dao.findByPackageName("absent").status, qint16(-1));
}

void TestStoreInstalled::emptyTextFieldsAreStored()
{
    // A package installed outside the program and unknown to the catalogue:
    // only name, versions and status are known, the texts are empty.
    SoftwareModel row;
    row.packageName = QStringLiteral("local-only");
    row.cv = QStringLiteral("1.0");
    row.status = 3;
    SoftwareDao dao;
    QVERIFY(dao.insert(row));
    SoftwareModel read = dao.findByPackageName(QStringLiteral("local-only"));
    QCOMPARE(read.packageName, row.packageName);
    QCOMPARE(read.title, QString());
    QCOMPARE(read.cmd, QString());

    // update takes the connection by reference, while insert and the read calls take a pointer to
    // it.
    QSqlDatabase db = openConnection(DbConnection::Installed);
    // Clearing cv checks that an update can also write empty texts.
    read.cv = QString();
    read.status = 7;
    QVERIFY(dao.update(read, db));
    QCOMPARE(dao.findByPackageName(QStringLiteral("local-only")).status, qint16(7));
    row.packageName = QStringLiteral("second");
    QVERIFY(dao.insert(row, &db));
    // The row inserted through the handle and the first row are both in the table.
    QCOMPARE(dao.listAll().size(), 2);
}

void TestStoreInstalled::fglrxRule_data()
{
    QTest::addColumn<bool>("fglrxMachine");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("removable");
    // On other machines, a "fglrx" row inserted with status 7 is stored with 3 and is never
    // removable. On an fglrx machine, it keeps 7 and can be removed.
    QTest::newRow("other machine") << false << 3 << false;
    QTest::newRow("fglrx machine") << true << 7 << true;
}

void TestStoreInstalled::fglrxRule()
{
    QFETCH(bool, fglrxMachine);
    QFETCH(int, stored);
    QFETCH(bool, removable);
    bFglrxMachine = fglrxMachine;
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow("fglrx", 7)));
    QCOMPARE(int(dao.findByPackageName("fglrx").status), stored);

    // The update form that takes a connection applies the rule as well.
    QVERIFY(dao.setStatusByPackageName("fglrx", 5));
    QCOMPARE(dao.findByPackageName("fglrx").status, qint16(5));
    // Status 5 normally puts a row in the removable group, yet on other machines the fglrx row is
    // left out of both the list and the search.
    QCOMPARE(dao.listRemovable().size() == 1, removable);
    QCOMPARE(dao.searchRemovable("fgl").size() == 1, removable);
    QSqlDatabase db = openConnection(DbConnection::Installed);
    QVERIFY(dao.update(StoreFixture::installedRow("fglrx", 7), db));
    QCOMPARE(int(dao.findByPackageName("fglrx").status), stored);

    // Other names are never touched by the rule.
    QVERIFY(dao.insert(StoreFixture::installedRow("fglrx-core", 7)));
    QCOMPARE(dao.findByPackageName("fglrx-core").status, qint16(7));
}

void TestStoreInstalled::upgradeCountSkipsIgnoredRows()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow("a", 7, 3)));
    QVERIFY(dao.insert(StoreFixture::installedRow("b", 8, 2)));
    // Four rows: "a" upgradable, "b" upgrading, "ignored" upgradable with its last two arguments
    // at 1, and "unrecorded" upgradable with record 0.
    QVERIFY(dao.insert(StoreFixture::installedRow("ignored", 7, 1, 1, 1)));
    QVERIFY(dao.insert(StoreFixture::installedRow("unrecorded", 7, 4, 0)));
    // Only "a" and "b" are counted. The ignored row is not counted, and the row with record 0 is
    // left out entirely.
    QCOMPARE(dao.countUpgradable(), 2);
    // The ignored row is still listed but unrecorded is not. The order a, b, ignored follows the
    // third argument descending, here 3, 2, 1.
    QCOMPARE(names(dao.listUpgradable()), (QStringList{"a", "b", "ignored"}));
    QCOMPARE(names(dao.listIgnored()), QStringList{"ignored"});
    // Marking "a" ignored drops the count to 1 and also stores "2.0" as its nv.
    QVERIFY(dao.setIgnoredByPackageName("a", 1, "2.0"));
    QCOMPARE(dao.countUpgradable(), 1);
    QCOMPARE(dao.findByPackageName("a").nv, QStringLiteral("2.0"));
}

void TestStoreInstalled::listsFilterByGroupAndRecord_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("record");
    QTest::addColumn<bool>("upgradable");
    QTest::addColumn<bool>("removable");
    QTest::addColumn<bool>("installed");
    // The upgradable lists hold statuses 7 and 8 with record 1, and the removable lists hold 3, 5,
    // 7 and 9 with record 1. listInstalled holds 3, 7 and 9 whatever the record is.
    QTest::newRow("unknown -1") << -1 << 1 << false << false << false;
    QTest::newRow("installing 2") << 2 << 1 << false << false << false;
    QTest::newRow("installed 3") << 3 << 1 << false << true << true;
    QTest::newRow("removing 5") << 5 << 1 << false << true << false;
    QTest::newRow("upgradable 7") << 7 << 1 << true << true << true;
    QTest::newRow("upgrading 8") << 8 << 1 << true << false << false;
    QTest::newRow("upgraded 9") << 9 << 1 << false << true << true;
    QTest::newRow("installed 3, not recorded") << 3 << 0 << false << false << true;
    QTest::newRow("upgradable 7, not recorded") << 7 << 0 << false << false << true;
}

void TestStoreInstalled::listsFilterByGroupAndRecord()
{
    QFETCH(int, status);
    QFETCH(int, record);
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow("pkg", static_cast<qint16>(status), 1,
                                                  static_cast<qint16>(record))));
    QTEST(dao.listUpgradable().size() == 1, "upgradable");
    QTEST(dao.searchUpgradable("pk").size() == 1, "upgradable");
    QTEST(dao.listRemovable().size() == 1, "removable");
    QTEST(dao.searchRemovable("pk").size() == 1, "removable");
    QTEST(dao.listInstalled().size() == 1, "installed");
    // listAll ignores both status and record.
    QCOMPARE(dao.listAll().size(), 1);
}

void TestStoreInstalled::statusMapGroups()
{
    SoftwareDao dao;
    const QList<QPair<QString, int>> rows = {{"i1", -1}, {"i2", 2}, {"i3", 8}, {"d1", 3}, {"d2", 9},
                                             {"u1", 7}, {"r1", 5}, {"other", 12}};
    for (const auto &row : rows)
        QVERIFY(dao.insert(StoreFixture::installedRow(row.first, static_cast<qint16>(row.second))));
    QStringList asked;
    for (const auto &row : rows)
        asked << row.first;
    // A name that is not stored, and one made of quotes and query text, match no row and add
    // nothing.
    asked << QStringLiteral("absent") << QStringLiteral("x') or ('1'='1");
    const QMap<QString, QList<SoftwareModel>> map = dao.statusMap(asked);
    // The map has exactly four keys, and lists in the installing and installed groups are compared
    // as sets, so their order does not matter.
    QCOMPARE(map.size(), 4);
    const QStringList installing = names(map.value("installingSoftwares"));
    QCOMPARE(QSet<QString>(installing.begin(), installing.end()), (QSet<QString>{"i1", "i2", "i3"}));
    const QStringList installed = names(map.value("installedSoftwares"));
    QCOMPARE(QSet<QString>(installed.begin(), installed.end()), (QSet<QString>{"d1", "d2"}));
    QCOMPARE(names(map.value("updatedSoftwares")), QStringList{"u1"});
    QCOMPARE(names(map.value("uninstallingSoftwares")), QStringList{"r1"});
}

void TestStoreInstalled::statusMapOfUnknownNames()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow("stored", 3)));
    const QMap<QString, QList<SoftwareModel>> map = dao.statusMap({"a", "b"});
    // All four group keys are present even when no asked name matches; QMap returns them sorted.
    QCOMPARE(map.keys(), (QStringList{"installedSoftwares", "installingSoftwares", "uninstallingSoftwares",
                                      "updatedSoftwares"}));
    for (const QList<SoftwareModel> &list : map)
        QVERIFY(list.isEmpty());
    // An empty name list gives an empty map, not four empty lists.
    QVERIFY(dao.statusMap({}).isEmpty());
}

void TestStoreInstalled::searchMatching_data()
{
    QTest::addColumn<QString>("escapedKeyword");
    QTest::addColumn<QStringList>("expected");
    // An empty keyword matches every row, ordered from the largest third installedRow argument to
    // the smallest: 40, 30, 20, 10.
    QTest::newRow("empty matches all") << "" << QStringList{"used-late", "pct", "quote", "used-early"};
    // The keyword is passed already escaped. "/" before "%" makes the percent literal, so only the
    // title "5% off" matches.
    QTest::newRow("literal percent") << "5/%" << QStringList{"pct"};
    QTest::newRow("single quote") << "it's" << QStringList{"quote"};
    // Keywords are matched against short_desc as well as the title.
    QTest::newRow("in short description") << "editor" << QStringList{"used-late"};
}

void TestStoreInstalled::searchMatching()
{
    QFETCH(QString, escapedKeyword);
    SoftwareDao dao;
    SoftwareModel late = StoreFixture::installedRow("used-late", 3, 40);
    late.short_desc = QStringLiteral("an editor");
    QVERIFY(dao.insert(late));
    SoftwareModel pct = StoreFixture::installedRow("pct", 3, 30);
    pct.title = QStringLiteral("5% off");
    QVERIFY(dao.insert(pct));
    SoftwareModel quote = StoreFixture::installedRow("quote", 3, 20);
    quote.title = QStringLiteral("it's here");
    QVERIFY(dao.insert(quote));
    QVERIFY(dao.insert(StoreFixture::installedRow("used-early", 3, 10)));
    // Most recently used first.
    QTEST(names(dao.search(escapedKeyword)), "expected");
}

void TestStoreInstalled::findByPackageNamesBindsNames()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow("a", 3)));
    QVERIFY(dao.insert(StoreFixture::installedRow("b", 3)));
    QVERIFY(dao.insert(StoreFixture::installedRow("o'q", 3)));
    // "o'q" is found despite its quote, and "zz" is simply missing, so the result has 2 rows.
    QCOMPARE(dao.findByPackageNames({"a", "o'q", "zz"}).size(), 2);
    // Quotes and query text in a name are matched literally, so nothing is returned.
    QCOMPARE(dao.findByPackageNames({"x') or ('1'='1"}).size(), 0);
    QVERIFY(dao.findByPackageNames({}).isEmpty());
}

void TestStoreInstalled::setAndDelete()
{
    SoftwareDao dao;
    SoftwareModel a = StoreFixture::installedRow("a", 3);
    a.softwareId = 11;
    SoftwareModel b = StoreFixture::installedRow("b", 3);
    b.softwareId = 12;
    QVERIFY(dao.insert(a));
    QVERIFY(dao.insert(b));
    QVERIFY(dao.insert(StoreFixture::installedRow("c", 3)));
    QVERIFY(dao.insert(StoreFixture::installedRow("d", 3)));
    // The "BySoftwareId" forms locate rows by the ids set above: 11 is "a" and 12 is "b".
    QVERIFY(dao.setStatusBySoftwareId(11, 5));
    QCOMPARE(dao.findByPackageName("a").status, qint16(5));
    QVERIFY(dao.setIgnoredBySoftwareId(12, 1, "9.9"));
    QCOMPARE(dao.findByPackageName("b").ignored, qint16(1));
    QCOMPARE(dao.findByPackageName("b").nv, QStringLiteral("9.9"));
    SoftwareModel changed = dao.findByPackageName("b");
    changed.title = QStringLiteral("Bee");
    changed.status = 9;
    // update without a connection writes both the changed title and the changed status.
    QVERIFY(dao.update(changed));
    QCOMPARE(dao.findByPackageName("b").title, QStringLiteral("Bee"));
    QCOMPARE(dao.findByPackageName("b").status, qint16(9));
    QVERIFY(dao.deleteBySoftwareId(11));
    QVERIFY(dao.deleteByPackageName("b"));
    // Deleting a list that includes a name not in the table still succeeds.
    QVERIFY(dao.deleteByPackageNames({"c", "d", "none"}));
    QVERIFY(dao.listAll().isEmpty());
}

void TestStoreInstalled::givenConnectionIsReused()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow("a", 3, 1)));
    // The sequence of a reconciliation: one handle through several calls.
    QSqlDatabase db = openConnection(DbConnection::Installed);
    QCOMPARE(dao.listAll(&db).size(), 1);                       // commits and closes
    QCOMPARE(dao.findByPackageName("a", &db).packageName, QStringLiteral("a")); // opens again, stays open
    QVERIFY(db.isOpen());
    QVERIFY(dao.insert(StoreFixture::installedRow("b", 7, 2), &db));
    QVERIFY(dao.update(StoreFixture::installedRow("a", 9, 1), db));
    // "b" comes before "a" because its third argument is 2 against 1. Both statuses, 7 and 9,
    // count as installed.
    QCOMPARE(names(dao.listInstalled(&db)), (QStringList{"b", "a"}));
    QVERIFY(dao.deleteByPackageNames({"a"}, &db));
    QCOMPARE(names(dao.listAll()), QStringList{"b"});
}

void TestStoreInstalled::versionPairForms()
{
    SoftwareDao dao;
    SoftwareModel up = StoreFixture::installedRow("up", 7, 2);
    up.softwareId = 5;
    QVERIFY(dao.insert(up));
    SoftwareModel ign = StoreFixture::installedRow("ign", 3, 1, 1, 1);
    ign.softwareId = 6;
    QVERIFY(dao.insert(ign));
    // Both forms give a JSON array in which the softwareId appears as a string under "id" and the
    // version under "v". Upgradable row 5 appears in the first form and ignored row 6 in the
    // second.
    QCOMPARE(dao.upgradableJson(), QStringLiteral("[{\"id\":\"5\",\"v\":\"1.1\"}]"));
    QCOMPARE(dao.ignoredJson(), QStringLiteral("[{\"id\":\"6\",\"v\":\"1.0\"}]"));
    // installedJson lists every row by package name under "pg", including the ignored one.
    QVERIFY(dao.installedJson().contains(QStringLiteral("\"pg\":\"up\"")));
    QVERIFY(dao.installedJson().contains(QStringLiteral("\"pg\":\"ign\"")));
}

QTEST_GUILESS_MAIN(TestStoreInstalled)
#include "test_store_installed.moc"
