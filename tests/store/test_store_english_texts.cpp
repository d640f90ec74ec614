/*
 * Checks that catalogue reads follow the process-wide UiLanguage code, and that codeForLocaleName
 * maps locale names to either "zh_CN" or "en". Each test function gets a fresh StoreFixture from
 * init, which cleanup deletes before it resets the language to Chinese. textsFollowTheLanguage
 * rebuilds the catalogue table with English columns and fills three entries: one fully translated,
 * one whose English fields are null or empty, and one with only an English title. It then reads
 * them through findBySoftware, listCatalogue and searchPage. The last test reads from the
 * fixture's own catalogue table, which has no English columns.
 */
#include "StoreFixture.h"

#include "app/DbSchema.h"
#include "base/Globals.h"
#include "base/UiLanguage.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"

#include <QtTest>

// The catalogue's English texts beside its Chinese ones: a run in Chinese
// shows the Chinese title, summary and description as before; a run in
// English shows the English ones where the catalogue has them (the catalogue
// tool writes them), and the stored texts where it has none. The language
// of a locale name is part of it.
class TestStoreEnglishTexts final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void languageOfALocale_data();
    void languageOfALocale();
    void textsFollowTheLanguage_data();
    void textsFollowTheLanguage();
    void aCatalogueWithoutEnglishColumnsReadsAsBefore();

private:
    // Created in init and deleted in cleanup, so every data row of a test starts from its own
    // fixture.
    StoreFixture *m_fixture = nullptr;
};

void TestStoreEnglishTexts::init()
{
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
    // offlineState is a global shared with the rest of the program, so each test sets it to the
    // same value before reading.
    offlineState = 0;
}

void TestStoreEnglishTexts::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
    // The language code is process-wide state. Putting Chinese back stops an English row from
    // carrying over into the next test.
    UiLanguage::setCode(QLatin1String(UiLanguage::Chinese));
}

void TestStoreEnglishTexts::languageOfALocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    // Each Simplified Chinese form maps to "zh_CN", whatever its region, script, encoding or "@"
    // modifier: zh_CN, zh_SG, zh_Hans and bare zh.
    QTest::newRow("zh_CN") << "zh_CN.UTF-8" << "zh_CN";
    QTest::newRow("zh_SG") << "zh_SG.UTF-8" << "zh_CN";
    QTest::newRow("zh_Hans") << "zh_Hans" << "zh_CN";
    QTest::newRow("zh") << "zh" << "zh_CN";
    QTest::newRow("zh_CN@modifier") << "zh_CN.GB18030@x" << "zh_CN";
    // Traditional Chinese regions map to "en", just like every non-Chinese locale.
    QTest::newRow("zh_TW") << "zh_TW.UTF-8" << "en";
    QTest::newRow("zh_HK") << "zh_HK.UTF-8" << "en";
    QTest::newRow("en_US") << "en_US.UTF-8" << "en";
    QTest::newRow("de_DE") << "de_DE.UTF-8" << "en";
    QTest::newRow("C") << "C" << "en";
    QTest::newRow("C.UTF-8") << "C.UTF-8" << "en";
    QTest::newRow("POSIX") << "POSIX" << "en";
    // An empty locale name also maps to "en".
    QTest::newRow("none") << "" << "en";
}

void TestStoreEnglishTexts::languageOfALocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QCOMPARE(UiLanguage::codeForLocaleName(locale), language);
}

void TestStoreEnglishTexts::textsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("description");
    QTest::newRow("Chinese, translated") << "zh_CN" << "gimp" << "GIMP 图像编辑器" << "图像编辑" << "中文介绍";
    QTest::newRow("English, translated") << "en" << "gimp" << "GNU Image Manipulation Program" << "Image editor"
                                         << "GIMP is an image editor.";
    QTest::newRow("Chinese, no English") << "zh_CN" << "plain" << "平常" << "简介" << "介绍";
    QTest::newRow("English, no English") << "en" << "plain" << "平常" << "简介" << "介绍";
    // "half" has only an English title, so an English run mixes texts: the title is "Half", while
    // the summary and description fall back to the stored Chinese ones.
    QTest::newRow("English, title only") << "en" << "half" << "Half" << "半" << "半个介绍";
}

void TestStoreEnglishTexts::textsFollowTheLanguage()
{
    // The catalogue as the catalogue tool writes it.
    QVERIFY(m_fixture->exec(DbConnection::Catalogue, QStringLiteral("drop table isoftware")));
    QVERIFY(m_fixture->exec(DbConnection::Catalogue, DbSchema::catalogueWithEnglish));
    QFETCH(QString, language);
    QFETCH(QString, software);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(QString, description);
    QVERIFY(m_fixture->addCatalogueEntry(QStringLiteral("gimp"),
        {{"title", QStringLiteral("GIMP 图像编辑器")}, {"short_desc", QStringLiteral("图像编辑")},
         {"long_desc", QStringLiteral("中文介绍")}, {"englishTitle", QStringLiteral("GNU Image Manipulation Program")},
         {"englishSummary", QStringLiteral("Image editor")}, {"englishDescription", QStringLiteral("GIMP is an image editor.")}}));
    // A null English title and an empty English summary both count as missing, so this row reads
    // in Chinese in either language.
    QVERIFY(m_fixture->addCatalogueEntry(QStringLiteral("plain"),
        {{"title", QStringLiteral("平常")}, {"short_desc", QStringLiteral("简介")}, {"long_desc", QStringLiteral("介绍")},
         {"englishTitle", QVariant()}, {"englishSummary", QString()}}));
    QVERIFY(m_fixture->addCatalogueEntry(QStringLiteral("half"),
        {{"title", QStringLiteral("一半")}, {"short_desc", QStringLiteral("半")}, {"long_desc", QStringLiteral("半个介绍")},
         {"englishTitle", QStringLiteral("Half")}}));
    // The stored rows are the same for every data row. Only the reads after this line depend on
    // the language code.
    UiLanguage::setCode(language);

    // One entry, a list and a paged search all read rows the same way.
    const ISoftwareModel one = ISoftwareDao().findBySoftware(software);
    QCOMPARE(one.title, title);
    QCOMPARE(one.short_desc, summary);
    QCOMPARE(one.long_desc, description);
    bool listed = false;
    // Only the title and summary are compared in the list, not the description.
    for (const ISoftwareModel &entry : ISoftwareDao().listCatalogue()) {
        if (entry.software == software) {
            QCOMPARE(entry.title, title);
            QCOMPARE(entry.short_desc, summary);
            listed = true;
        }
    }
    QVERIFY(listed);
    ISoftwareModel criteria;
    criteria.keyword = software;
    // Searches with the software name as keyword, passing 1 and 12 to searchPage, and expects the
    // entry among the returned page.
    const PageModel page = ISoftwareDao().searchPage(criteria, 1, 12);
    bool found = false;
    for (const ISoftwareModel &entry : page.data) {
        if (entry.software == software) {
            QCOMPARE(entry.title, title);
            found = true;
        }
    }
    QVERIFY(found);
}

void TestStoreEnglishTexts::aCatalogueWithoutEnglishColumnsReadsAsBefore()
{
    // The program's own table, as catalogues from elsewhere have it.
    QVERIFY(m_fixture->addCatalogueEntry(QStringLiteral("gimp"), {{"title", QStringLiteral("GIMP 图像编辑器")}}));
    UiLanguage::setCode(QLatin1String(UiLanguage::English));
    const ISoftwareModel entry = ISoftwareDao().findBySoftware(QStringLiteral("gimp"));
    QCOMPARE(entry.title, QStringLiteral("GIMP 图像编辑器"));
    // With no English column, englishTitle stays empty even in an English run, and the stored
    // title is shown.
    QVERIFY(entry.englishTitle.isEmpty());
}

QTEST_MAIN(TestStoreEnglishTexts)
#include "test_store_english_texts.moc"
