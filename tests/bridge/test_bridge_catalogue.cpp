// The page object `QT` as the pages reach it: catalogue, search, comment
// and bookkeeping slots called from a page in the real web view, against a
// catalogue the catalogue tool made and the program's real store files.
#include "BridgeFixture.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "bridge/QTCallJS.h"
#include "store/SoftwareDao.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// Every test function shares the one fixture built in initTestCase, and Qt Test runs the private
// slots in their declared order, so store rows and status records one test leaves behind are seen
// by the tests after it; the tests that insert installed rows delete them again at their end.
class TestBridgeCatalogue final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void categoriesCountTheirEntries();
    void categoryListsHideTheSmallTaskWindow_data();
    void categoryListsHideTheSmallTaskWindow();
    void searchesMatchPageTextLiterally_data();
    void searchesMatchPageTextLiterally();
    void pagedSearchSecondPageOfThirty();
    void searchLogKeepsOnlyFruitlessKeywords();
    void appIdAndOfflineState();
    void installedStateIsMergedIntoEntries();
    void scoresAreQueuedWithTheirRating_data();
    void scoresAreQueuedWithTheirRating();
    void scoreStatusIsTodayOnly();
    void smallIntegerSlotsAreCallable();
    void decodePageTextTable_data();
    void decodePageTextTable();

private:
    // Runs a page script and parses the string it returns as a JSON array; on a parse error it
    // warns with the first 200 characters and returns an empty array, so the caller's comparison
    // fails rather than crashing.
    QJsonArray jsonArray(const QString &script) const;
    // Sorted, so comparisons do not depend on the order in which a slot returns its entries.
    QStringList softwareNames(const QJsonArray &entries) const;

    std::unique_ptr<BridgeFixture> m_fixture;
};

// Nine entries come in pairs that differ around one special character, so a search can show
// whether that character is matched literally or as a pattern; 30 page entries and 230 bulk
// entries bring the total to 269, the count checked in categoriesCountTheirEntries.
static QList<BridgeFixture::Entry> catalogueEntries()
{
    QList<BridgeFixture::Entry> entries{
        {"percent-tool", "utils", "a 100% free helper"},
        {"percent-less", "utils", "one hundred free helper"},
        {"slash-tool", "net", "reads a/b paths"},
        {"slash-less", "net", "reads ab paths"},
        {"under-tool", "games", "plays x_y"},
        {"under-any", "games", "plays xzy"},
        {"quote-tool", "editors", "it's quoted \"twice\""},
        {"chinese-tool", "editors", "中文编辑器"},
        {"backslash-tool", "devel", "escapes \\n here"},
    };
    // Zero-padded names (pagematch-01 to pagematch-30) make ascending name order the same as
    // numeric order, which the paged search test relies on.
    for (int i = 1; i <= 30; ++i)
        entries.append({QStringLiteral("pagematch-%1").arg(i, 2, 10, QLatin1Char('0')), "graphics", "page item"});
    // Enough entries that a whole listing merges from every installed row.
    for (int i = 1; i <= 230; ++i)
        entries.append({QStringLiteral("bulk-%1").arg(i, 3, 10, QLatin1Char('0')), "devel", "bulk entry"});
    return entries;
}

void TestBridgeCatalogue::initTestCase()
{
    m_fixture = std::make_unique<BridgeFixture>(catalogueEntries());
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->errorString()));
    // The recording worker keeps any task line from reaching a real worker while the window is
    // built.
    QVERIFY(m_fixture->useRecordingWorker());
    QVERIFY(m_fixture->createWindow());
    // Both page objects must reach page scripts before any test calls them.
    QCOMPARE(m_fixture->js("typeof QT + ',' + typeof Orb").toString(), QStringLiteral("object,object"));
}

void TestBridgeCatalogue::cleanupTestCase()
{
    m_fixture.reset();
}

QJsonArray TestBridgeCatalogue::jsonArray(const QString &script) const
{
    const QString text = m_fixture->js(script).toString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << text.left(200);
    return document.array();
}

QStringList TestBridgeCatalogue::softwareNames(const QJsonArray &entries) const
{
    QStringList names;
    for (const QJsonValue &entry : entries)
        names << entry.toObject().value("software").toString();
    names.sort();
    return names;
}

void TestBridgeCatalogue::categoriesCountTheirEntries()
{
    // The entries name six sections, so at least five categories must be listed.
    const QJsonArray categories = jsonArray("QT.listSoftCategories()");
    QVERIFY(categories.size() >= 5);
    int counted = 0;
    for (const QJsonValue &value : categories) {
        const QJsonObject category = value.toObject();
        // JSON numbers may arrive as doubles, so the id goes through QVariant to get an integer
        // for the query.
        const qint64 id = category.value("id").toVariant().toLongLong();
        const int expected = m_fixture
                                 ->scalar("softwarecenter2.db",
                                          "select count(*) from isoftware where categoryId = ? and isLocalSource = 1",
                                          {id})
                                 .toInt();
        QCOMPARE(category.value("count").toVariant().toInt(), expected);
        counted += expected;
    }
    // The per-category counts must add up to every entry, here 269, so no entry is left outside a
    // listed category.
    QCOMPARE(counted, catalogueEntries().size());
}

void TestBridgeCatalogue::categoryListsHideTheSmallTaskWindow_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("expected");
    QStringList all;
    for (const BridgeFixture::Entry &entry : catalogueEntries())
        all << entry.name;
    all.sort();
    // Category -1 lists the whole catalogue, all 269 names sorted to match softwareNames.
    QTest::newRow("all") << "QT.listISoftwaresByCategoryId(-1)" << all;
    // The catalogue tool puts "games" into category 7.
    QTest::newRow("one category") << "QT.listISoftwaresByCategoryId(7)"
                                  << QStringList{"under-any", "under-tool"};
}

void TestBridgeCatalogue::categoryListsHideTheSmallTaskWindow()
{
    QFETCH(QString, call);
    QFETCH(QStringList, expected);
    // The spy is created before the call, and each listing must emit hideAPTTask_small exactly
    // once.
    QSignalSpy hide(m_fixture->window()->pageCaller(), &QTCallJS::hideAPTTask_small);
    QCOMPARE(softwareNames(jsonArray(call)), expected);
    QCOMPARE(hide.count(), 1);
}

void TestBridgeCatalogue::searchesMatchPageTextLiterally_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected");
    // Percent and slash must match only text containing them, while an underscore still stands for
    // any one character, so "x_y" also finds "plays xzy".
    QTest::newRow("percent is literal") << "100%" << QStringList{"percent-tool"};
    QTest::newRow("slash is literal") << "a/b" << QStringList{"slash-tool"};
    QTest::newRow("underscore is any character") << "x_y" << QStringList{"under-any", "under-tool"};
    QTest::newRow("single quote") << "it's" << QStringList{"quote-tool"};
    QTest::newRow("double quote") << "\"twice\"" << QStringList{"quote-tool"};
    QTest::newRow("backslash") << "\\n" << QStringList{"backslash-tool"};
    QTest::newRow("chinese") << "编辑" << QStringList{"chinese-tool"};
    QTest::newRow("nothing") << "no-such-words" << QStringList{};
}

void TestBridgeCatalogue::searchesMatchPageTextLiterally()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    // Pages hand keywords over as UTF-8 bytes, one per character.
    m_fixture->js(QStringLiteral("window.k = unescape(encodeURIComponent(%1))")
                      .arg(QString::fromUtf8(QJsonDocument(QJsonArray{keyword}).toJson(QJsonDocument::Compact))
                               .mid(1)
                               .chopped(1)));
    // Three call forms must agree: the one-argument search, and the four-argument one with
    // category -1, sort column and order; the five-argument paged form below returns an object
    // whose "data" field is itself JSON text.
    QCOMPARE(softwareNames(jsonArray("QT.searchISoftwares(k)")), expected);
    QCOMPARE(softwareNames(jsonArray("QT.searchISoftwares(-1, k, 'software', 'asc')")), expected);
    const QJsonObject page =
        QJsonDocument::fromJson(m_fixture->js("QT.searchISoftwares(-1, k, 'software', 'asc', 1)").toString().toUtf8())
            .object();
    if (expected.isEmpty()) {
        // A paged search that finds nothing returns an empty object, not a page with an empty data
        // list.
        QVERIFY(page.isEmpty());
    } else {
        const QJsonArray data = QJsonDocument::fromJson(page.value("data").toString().toUtf8()).array();
        QCOMPARE(softwareNames(data), expected);
    }
}

// Twelve entries per page: page 2 starts at offset 12 and holds pagematch-13 to pagematch-24, and
// with 30 matches both a previous page and a next page (holding the last 6) exist.
void TestBridgeCatalogue::pagedSearchSecondPageOfThirty()
{
    const QJsonObject page =
        QJsonDocument::fromJson(
            m_fixture->js("QT.searchISoftwares(-1, 'pagematch', 'software', 'asc', 2)").toString().toUtf8())
            .object();
    QCOMPARE(page.value("totalCount").toInt(), 30);
    QCOMPARE(page.value("currentPageNo").toInt(), 2);
    QCOMPARE(page.value("start").toInt(), 12);
    QCOMPARE(page.value("nextPage").toBool(), true);
    QCOMPARE(page.value("previousPage").toBool(), true);
    const QJsonArray data = QJsonDocument::fromJson(page.value("data").toString().toUtf8()).array();
    QCOMPARE(data.size(), 12);
    QCOMPARE(data.first().toObject().value("software").toString(), QStringLiteral("pagematch-13"));
    QCOMPARE(data.last().toObject().value("software").toString(), QStringLiteral("pagematch-24"));
}

void TestBridgeCatalogue::searchLogKeepsOnlyFruitlessKeywords()
{
    const QString count = QStringLiteral("select count(*) from orb_searchlog where keyword = ?");
    // The keyword arrives as UTF-8 bytes with spaces around it; it must be logged decoded and
    // trimmed, as one row.
    m_fixture->js("QT.searchISoftwares(unescape(encodeURIComponent('  找不到的词  ')))");
    QCOMPARE(m_fixture->scalar("data/searchlog.db", count, {QStringLiteral("找不到的词")}).toInt(), 1);
    m_fixture->js("QT.searchISoftwares(-1, 'nothing-here-1', '', '')");
    QCOMPARE(m_fixture->scalar("data/searchlog.db", count, {QStringLiteral("nothing-here-1")}).toInt(), 1);
    m_fixture->js("QT.searchISoftwares(-1, 'nothing-here-2', '', '', 1)");
    QCOMPARE(m_fixture->scalar("data/searchlog.db", count, {QStringLiteral("nothing-here-2")}).toInt(), 1);
    // "pagematch" finds 30 entries, so neither the plain form nor the paged form logs it.
    m_fixture->js("QT.searchISoftwares('pagematch')");
    m_fixture->js("QT.searchISoftwares(-1, 'pagematch', '', '', 1)");
    QCOMPARE(m_fixture->scalar("data/searchlog.db", count, {QStringLiteral("pagematch")}).toInt(), 0);
}

void TestBridgeCatalogue::appIdAndOfflineState()
{
    const qint64 id = m_fixture
                          ->scalar("softwarecenter2.db", "select id from isoftware where software = ?",
                                   {QStringLiteral("slash-tool")})
                          .toLongLong();
    QVERIFY(id > 0);
    QCOMPARE(m_fixture->js("QT.getAppID('slash-tool')").toLongLong(), id);
    // A name missing from the catalogue gives -1.
    QCOMPARE(m_fixture->js("QT.getAppID('unknown-package')").toLongLong(), -1LL);
    // offlineState is a program-wide global that getOffline reports as it stands; it is put back
    // to 1 because the catalogue's entries show only while it is 1.
    offlineState = -1;
    QCOMPARE(m_fixture->js("QT.getOffline()").toInt(), -1);
    offlineState = 1;
    QCOMPARE(m_fixture->js("QT.getOffline()").toInt(), 1);
}

void TestBridgeCatalogue::installedStateIsMergedIntoEntries()
{
    SoftwareModel row;
    row.packageName = QStringLiteral("under-tool");
    row.softwareId = 5;
    row.cv = QStringLiteral("1.0");
    row.status = 3;
    row.record = 1;
    // A row with record 1 and status 3 must show as softwareStatus 3 in every listing, while
    // entries without a row show 1.
    QVERIFY(SoftwareDao().insert(row));
    const QJsonArray view = jsonArray("QT.viewSoftware('under-tool')");
    QCOMPARE(view.size(), 1);
    QCOMPARE(view.first().toObject().value("softwareStatus").toInt(), 3);
    // A short list and the whole catalogue (merged in two ways).
    for (const QString &call : {QStringLiteral("QT.listISoftwaresByCategoryId(7)"),
                                QStringLiteral("QT.listISoftwaresByCategoryId(-1)")}) {
        const QJsonArray entries = jsonArray(call);
        QVERIFY(!entries.isEmpty());
        for (const QJsonValue &entry : entries) {
            const QString name = entry.toObject().value("software").toString();
            QCOMPARE(entry.toObject().value("softwareStatus").toInt(), name == "under-tool" ? 3 : 1);
        }
    }
    QCOMPARE(m_fixture->js("QT.getLocalSoftwareVersion('under-tool')").toString(), QStringLiteral("1.0"));
    QCOMPARE(m_fixture->js("QT.getLocalSoftwareVersion('no-row')").toString(), QString());
    // Removed again so that later tests on the shared fixture see no installed row for this
    // package.
    QVERIFY(SoftwareDao().deleteByPackageName(row.packageName));
}

void TestBridgeCatalogue::scoresAreQueuedWithTheirRating_data()
{
    QTest::addColumn<QString>("score");
    QTest::addColumn<double>("stored");
    QTest::newRow("four stars") << "4" << 4.0;
    QTest::newRow("half star") << "3.5" << 3.5;
    // The stored starcount per score: NaN is refused before anything is stored, a negative score
    // is kept as given, and Infinity is stored as 0.
    QTest::newRow("not a number") << "NaN" << 0.0;
    QTest::newRow("negative") << "-1" << -1.0;
    QTest::newRow("infinite") << "Infinity" << 0.0;
}

void TestBridgeCatalogue::scoresAreQueuedWithTheirRating()
{
    QFETCH(QString, score);
    QFETCH(double, stored);
    // The score inside the comment text makes each row's comment unique, so the lookups by
    // commentcontent find only this row's record.
    const QString comment = QStringLiteral("好用 \"%1\"").arg(score);
    // The comment becomes a JavaScript string literal by JSON-encoding a one-element array and
    // cutting off the brackets, which escapes its quotes.
    const QString call = QStringLiteral("QT.recordSoftwareScore('chinese-tool', %1, %2)")
                             .arg(QString::fromUtf8(QJsonDocument(QJsonArray{comment}).toJson(QJsonDocument::Compact))
                                      .mid(1)
                                      .chopped(1),
                                  score);
    const QString sql = QStringLiteral("select starcount from offlineappcomment where commentcontent = ?");
    if (score == QLatin1String("NaN")) {
        // The web engine refuses NaN for a number argument: nothing is stored.
        QVERIFY(m_fixture->js("try { " + call + "; 'called' } catch (e) { 'refused' }").toString() == "refused");
        QVERIFY(!m_fixture->scalar("data/offlineappcomment.db", sql, {comment}).isValid());
        return;
    }
    QCOMPARE(m_fixture->js(call).toBool(), true);
    QCOMPARE(m_fixture->scalar("data/offlineappcomment.db", sql, {comment}).toDouble(), stored);
    // The three concatenated columns must hold the fixed name, address and status 0 given to every
    // offline comment.
    QCOMPARE(m_fixture
                 ->scalar("data/offlineappcomment.db",
                          "select username || commentip || commentstatus from offlineappcomment "
                          "where commentcontent = ?",
                          {comment})
                 .toString(),
             QStringLiteral("匿名0.0.0.00"));
    // A package that is not in the catalogue is refused with false.
    QCOMPARE(m_fixture->js("QT.recordSoftwareScore('not-in-catalogue', 'x', 5)").toBool(), false);
}

void TestBridgeCatalogue::scoreStatusIsTodayOnly()
{
    // The score flag and the comment flag are kept separately: setting one leaves the other false.
    QCOMPARE(m_fixture->js("QT.checkScorestatus('quote-tool')").toBool(), false);
    m_fixture->js("QT.updateScorestatus('quote-tool')");
    QCOMPARE(m_fixture->js("QT.checkScorestatus('quote-tool')").toBool(), true);
    QCOMPARE(m_fixture->js("QT.checkCommentstatus('quote-tool')").toBool(), false);
    m_fixture->js("QT.updateCommentstatus('quote-tool')");
    QCOMPARE(m_fixture->js("QT.checkCommentstatus('quote-tool')").toBool(), true);

    // Moving the stored date back one day, in the same yyyy-MM-dd form, must make the score check
    // false again: a flag counts only on the day it was set.
    const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    QVERIFY(m_fixture->exec("data/comment.db",
                            "update orb_commentstatus set scoreDate = ? where packageName = 'quote-tool'",
                            {yesterday}));
    QCOMPARE(m_fixture->js("QT.checkScorestatus('quote-tool')").toBool(), false);
}

void TestBridgeCatalogue::smallIntegerSlotsAreCallable()
{
    // Slots taking 16-bit numbers must be reachable from page scripts.
    QCOMPARE(jsonArray("QT.listTopISoftwares(3)").size(), 3);
    SoftwareModel row;
    row.packageName = QStringLiteral("slash-tool");
    row.softwareId = 3;
    row.cv = QStringLiteral("1.0");
    row.nv = QStringLiteral("1.0");
    row.status = 7;
    row.record = 1;
    QVERIFY(SoftwareDao().insert(row));
    // The call returns 1 and must store the ignored flag and the version it was given as the new
    // version, replacing the row's 1.0.
    QCOMPARE(m_fixture->js("QT.ignoreSoftware('slash-tool', '2.0', 1)").toInt(), 1);
    const SoftwareModel ignored = SoftwareDao().findByPackageName(QStringLiteral("slash-tool"));
    QCOMPARE(ignored.ignored, qint16(1));
    QCOMPARE(ignored.nv, QStringLiteral("2.0"));
    // Deleted so that later reconciliation or listings see no row for slash-tool.
    QVERIFY(SoftwareDao().deleteByPackageName(row.packageName));
}

void TestBridgeCatalogue::decodePageTextTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("ascii") << "gimp" << "gimp";
    // Characters that are each one byte of valid UTF-8 are decoded; text that is not valid UTF-8
    // in this form, like "caf" followed by byte E9, comes back unchanged, as do text that is
    // already characters and empty text.
    QTest::newRow("utf-8 bytes one per character") << QString::fromLatin1("\xe7\xbc\x96\xe8\xbe\x91") << "编辑";
    QTest::newRow("already characters") << "编辑" << "编辑";
    QTest::newRow("latin-1 text that is not utf-8") << QString::fromLatin1("caf\xe9") << QString::fromLatin1("caf\xe9");
    QTest::newRow("empty") << "" << "";
}

void TestBridgeCatalogue::decodePageTextTable()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(JSCallQT::decodePageText(text), decoded);
}

// QTEST_MAIN creates the application object and runs the slots; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestBridgeCatalogue)
#include "test_bridge_catalogue.moc"
