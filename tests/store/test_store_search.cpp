/*
 * Checks that ISoftwareDao's keyword searches give the same entries, order and counts whichever
 * way they find their rows: a LIKE scan of the catalogue, the trigram SearchIndex built beside it,
 * or the SearchTable kept in memory or mapped from its file. SearchIndex::lastSearchPath tells
 * each slot which way the last search went. init gives every slot a fresh StoreFixture, points the
 * program folder at it, selects the network source and creates isoftware_text; a slot then inserts
 * entries with addEntries and calls buildIndex, which builds the index and loads the table
 * synchronously. Later slots age, damage or replace the index and table files and expect the scan
 * or statements to answer while a background rebuild restores them, and cleanup waits for those
 * builds before deleting the fixture.
 */
#include "StoreFixture.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"
#include "store/KeywordPattern.h"
#include "store/SearchIndex.h"
#include "store/SearchTable.h"

#include <QtTest>

#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sys/stat.h>

#include <cstddef>
#include <cstring>

// The keyword searches: relevance within the sort key, the other-language
// names, keywords and pinyin of isoftware_text, the trigram index that must
// give exactly what the LIKE scan gives, whatever state its file is in, and
// the search table that must give the paged search's count, entries and
// order exactly as its statements do.
class TestStoreSearch final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstEntriesFollowRelevance_data();
    void firstEntriesFollowRelevance();
    void sortKeyComesBeforeRelevance();
    void browsingPutsDesktopApplicationsFirst();
    void catalogueWithoutTextTable();
    void keywordPatternRuns_data();
    void keywordPatternRuns();
    void indexGivesTheScansResults();
    void hostileKeywordsLeaveTheIndexAlone();
    void indexOlderThanItsCatalogue();
    void damagedIndexFile_data();
    void damagedIndexFile();
    void catalogueSwitchedToAMedium();
    void pinyinKeywords_data();
    void pinyinKeywords();
    void pinyinWordsBeforeFragmentsOfNames_data();
    void pinyinWordsBeforeFragmentsOfNames();
    void tableGivesTheStatementsResults();
    void tableFollowsItsCatalogue();
    void numbersBeyond32BitsAreSearchedByStatements();
    void tableIsReadFromItsFile();
    void damagedTableFile_data();
    void damagedTableFile();
    void tableStaysInMemoryWhenItsFileCannotBeWritten();

private:
    // One catalogue entry as the tests write it through addEntriesNow: into isoftware, and into
    // isoftware_text when it has names, keywords, a desktop mark or pinyin. Brace lists fill the
    // fields in declaration order, so positional initializers read software, title, synopsis,
    // names, keywords, desktop, downloads, then the four pinyin columns.
    struct Entry
    {
        QString software;
        QString title;
        QString synopsis;
        QString names;
        QString keywords;
        bool desktop = false;
        // Written as totalDownloadedCount, the sort key most slots use.
        qint64 downloads = 0;
        // Pinyin columns, as the catalogue tool writes them.
        QString titlePinyin;
        QString titleInitials;
        QString pinyin;
        QString initials;
        // Written as categoryId; every entry is in category 1 unless set otherwise.
        qint64 category = 1;
        double score = 0;
        qint64 raters = 0;
    };
    void addEntries(const QList<Entry> &entries);
    bool addEntry(const Entry &entry);
    bool addEntriesNow(const QList<Entry> &entries);
    bool createTextTable();
    void buildIndex();
    QList<Entry> generatedEntries(QRandomGenerator &random, QStringList *texts);
    QString catalogueFile() const;

    static QStringList names(const QList<ISoftwareModel> &entries) { return StoreFixture::names(entries); }
    static QString escaped(const QString &keyword) { return StoreFixture::likeEscaped(keyword); }
    // The three searches the page bridge offers, all without a sort that
    // tells the entries apart; `paths` gets how each found its rows (the
    // paged one last).
    static QList<QStringList> searchAllWays(const QString &keyword, QList<SearchIndex::Path> *paths = nullptr);
    // Every page of a paged search, `size` a page, and its count.
    static QStringList allPages(const ISoftwareModel &criteria, int size, int *count);

    // A few entries, pinyin among them, and the table loaded; the file's bytes.
    QByteArray tableFileOfSomeEntries();
    void expectTableSearches();

    // Made in init and deleted in cleanup, so each slot has its own fixture and folder.
    StoreFixture *m_fixture = nullptr;
};

// Runs four searches for one keyword: the unpaged keyword search, the sorted search by downloads,
// the sorted search without a sort, and the paged search by downloads in pages of 3, joined up to
// 10 pages (30 entries). The path after each goes into `taken`. For the paged search this is the
// path of the last page requested, which may be the empty page that ended the loop.
QList<QStringList> TestStoreSearch::searchAllWays(const QString &keyword, QList<SearchIndex::Path> *paths)
{
    ISoftwareDao dao;
    QList<QStringList> results;
    QList<SearchIndex::Path> taken;
    results << names(dao.searchByKeyword(keyword));
    taken << SearchIndex::lastSearchPath();
    // Every entry has 0 downloads: the sort key ties everywhere.
    results << names(dao.searchSorted(0, keyword, QStringLiteral("totalDownloadedCount"), QStringLiteral("desc")));
    taken << SearchIndex::lastSearchPath();
    results << names(dao.searchSorted(0, keyword, QString(), QString()));
    taken << SearchIndex::lastSearchPath();
    ISoftwareModel criteria;
    criteria.keyword = keyword;
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    QStringList paged;
    for (int page = 1; page <= 10; ++page) {
        const PageModel found = dao.searchPage(criteria, page, 3);
        // The first empty page ends the run, so results longer than 30 entries are cut at 30.
        if (found.data.isEmpty())
            break;
        paged << names(found.data);
    }
    results << paged;
    taken << SearchIndex::lastSearchPath();
    if (paths)
        *paths = taken;
    return results;
}

// Joins every page of `criteria` in pages of `size`, stopping at the first empty page or after 200
// pages (600 entries in pages of 3, more than the 300 generated ones). *count takes the total
// reported by page 1.
QStringList TestStoreSearch::allPages(const ISoftwareModel &criteria, int size, int *count)
{
    ISoftwareDao dao;
    QStringList found;
    *count = 0;
    for (int page = 1; page <= 200; ++page) {
        const PageModel one = dao.searchPage(criteria, page, size);
        if (page == 1)
            *count = one.totalCount;
        if (one.data.isEmpty())
            break;
        found << names(one.data);
    }
    return found;
}

void TestStoreSearch::init()
{
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
    // Index and table files are placed under the program folder, so pointing it at the fixture
    // keeps them inside the slot's folder.
    setProgramDir(m_fixture->path(QString()));
    // 0 selects the network repository; addEntriesNow marks rows added while it is 1 as
    // local-source rows.
    offlineState = 0;
    SearchIndex::setEnabled(true);
    // The text table must exist before addEntries fills it; catalogueWithoutTextTable drops it
    // again.
    QVERIFY(createTextTable());
}

void TestStoreSearch::cleanup()
{
    // Background builds started by a search may still be writing into the fixture's folder, so
    // they are awaited before the fixture is deleted.
    SearchIndex::waitForBuilds();
    SearchIndex::setEnabled(true);
    // Slots switch the index and table off, so both are switched back on for the next slot.
    SearchTable::setEnabled(true);
    offlineState = -1;
    setProgramDir(QString());
    delete m_fixture;
    m_fixture = nullptr;
}

// desktopApp is 0 or 1, and every text column defaults to the empty string, never NULL.
bool TestStoreSearch::createTextTable()
{
    // The table the catalogue tool writes beside isoftware.
    return m_fixture->exec(DbConnection::Catalogue,
                           QStringLiteral("create table isoftware_text (software text primary key, "
                                          "names text not null default '', keywords text not null default '', "
                                          "desktopApp integer not null default 0, "
                                          "titlePinyin text not null default '', titleInitials text not null "
                                          "default '', pinyin text not null default '', initials text not null "
                                          "default '')"));
}

bool TestStoreSearch::addEntry(const Entry &entry)
{
    return addEntriesNow({entry});
}

void TestStoreSearch::addEntries(const QList<Entry> &entries)
{
    QVERIFY(addEntriesNow(entries));
}

// One transaction for all (a commit waits for the disk).
bool TestStoreSearch::addEntriesNow(const QList<Entry> &entries)
{
    // Both inserts are prepared once and bound positionally for each entry. After the first failed
    // insert `ok` stays false and the && skips every later exec, so only that first failure is
    // logged, with both queries' last errors.
    QSqlDatabase db = openConnection(DbConnection::Catalogue);
    bool ok = true;
    {
        QSqlQuery entryRow(db);
        entryRow.prepare(QStringLiteral(
            "insert into isoftware (software, id, title, size, cversion, short_desc, score, ratercount, status, "
            "categoryId, recommend, presenter, auditor, verified, totalDownloadedCount, method, isLocalSource) "
            "values (?, ?, ?, 1000, '1.0', ?, ?, ?, 1, ?, 0, 'p', 'a', 1, ?, 1, ?)"));
        QSqlQuery textRow(db);
        textRow.prepare(QStringLiteral("insert into isoftware_text values (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const Entry &entry : entries) {
            entryRow.addBindValue(entry.software);
            entryRow.addBindValue(qHash(entry.software) % 100000);
            // An empty title falls back to the name, which several expected orders rely on
            // (vim-tiny's title is "vim-tiny").
            entryRow.addBindValue(entry.title.isEmpty() ? entry.software : entry.title);
            entryRow.addBindValue(entry.synopsis);
            entryRow.addBindValue(entry.score);
            entryRow.addBindValue(entry.raters);
            entryRow.addBindValue(entry.category);
            entryRow.addBindValue(entry.downloads);
            // Entries added while the medium is selected are marked as coming from the local
            // source.
            entryRow.addBindValue(offlineState == 1 ? 1 : 0);
            ok = ok && entryRow.exec();
            // An entry with none of these gets no isoftware_text row, like catalogue entries that
            // have no extra text.
            if (entry.names.isEmpty() && entry.keywords.isEmpty() && !entry.desktop && entry.pinyin.isEmpty())
                continue;
            textRow.addBindValue(entry.software);
            textRow.addBindValue(entry.names);
            textRow.addBindValue(entry.keywords);
            // For the four pinyin values that follow, a null QString would be bound as SQL NULL
            // and break the NOT NULL columns, so it is bound as an empty string.
            textRow.addBindValue(entry.desktop ? 1 : 0);
            // The pinyin columns are NOT NULL.
            for (const QString &text : {entry.titlePinyin, entry.titleInitials, entry.pinyin, entry.initials})
                textRow.addBindValue(text.isNull() ? QStringLiteral("") : text);
            ok = ok && textRow.exec();
        }
        if (!ok)
            qWarning() << entryRow.lastError().text() << textRow.lastError().text();
    }
    // The queries live in the inner block so that they are destroyed before the connection is
    // closed.
    closeConnection(db);
    return ok;
}

QString TestStoreSearch::catalogueFile() const
{
    return m_fixture->path(QStringLiteral("softwarecenter2.db"));
}

// Builds the index from the catalogue file synchronously and expects it Fresh, then loads the
// search table at once, so searches made right afterwards find both ready.
void TestStoreSearch::buildIndex()
{
    QString error;
    QVERIFY2(SearchIndex::build(catalogueFile(), SearchIndex::indexFileFor(catalogueFile()), &error),
             qPrintable(error));
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
    // And the search table, as the program loads it beside the index.
    QVERIFY2(SearchTable::loadNow(catalogueFile(), &error), qPrintable(error));
}

void TestStoreSearch::firstEntriesFollowRelevance_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<bool>("useIndex");
    // Every case is added twice, once searched with the index and once by scan only, with the way
    // appended to the row name.
    const QList<std::pair<const char *, bool>> ways{{"index", true}, {"scan", false}};
    for (const auto &way : ways) {
        // newRow returns a reference; the lambda returns its address so that each case below can
        // stream into the row through *row(...).
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, way.first))); };
        *row("exact name, then prefix, word, inside, synopsis")
            << "vim" << QStringList{"vim", "vim-gtk3", "biosyntax-vim", "neovim", "cpl-plugin-vimos", "apvlv"}
            << way.second;
        *row("exact name in other case") << "VIM" << QStringList{"vim", "vim-gtk3"} << way.second;
        *row("exact title") << "firefox" << QStringList{"firefox-esr", "firefox-esr-l10n-zh-cn", "webext-ublock"}
                            << way.second;
        *row("exact other-language name") << "mozilla firefox" << QStringList{"firefox-esr"} << way.second;
        *row("exact name before prefixes") << "gimp" << QStringList{"gimp", "gimp-help-de", "gimp-data"}
                                           << way.second;
        *row("name prefix, desktop application first")
            << "gim" << QStringList{"gimp", "gimp-help-de", "gimp-data"} << way.second;
        *row("other-language name inside") << "image manipulation" << QStringList{"gimp"} << way.second;
        *row("keyword only, before synopsis") << "notepad" << QStringList{"gnome-text-editor", "leafpad"}
                                              << way.second;
        *row("Chinese keyword only") << "浏览器" << QStringList{"firefox-esr", "lynx"} << way.second;
        *row("two-character Chinese keyword only") << "办公" << QStringList{"libreoffice"} << way.second;
        *row("equal relevance, desktop application first")
            << "player" << QStringList{"smplayer", "mplayer-skins"} << way.second;
    }
}

void TestStoreSearch::firstEntriesFollowRelevance()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, first);
    QFETCH(bool, useIndex);
    // Inserted so that table order would put the wrong ones first.
    addEntries({
        {"apvlv", "", "PDF viewer with vim-like behaviour", "", "", true},
        {"cpl-plugin-vimos", "", "VIMOS instrument pipeline"},
        {"neovim", "Neovim", "heavily refactored vim fork", "", "", true},
        {"biosyntax-vim", "", "syntax highlighting for vim"},
        {"vim-gtk3", "", "Vi IMproved - enhanced vi editor - with GTK3 GUI"},
        {"vim", "Vim", "Vi IMproved - enhanced vi editor"},
        {"webext-ublock", "", "efficient ad blocker for Firefox"},
        {"firefox-esr-l10n-zh-cn", "", "Chinese language package for Firefox"},
        {"firefox-esr", "Firefox", "Mozilla Firefox web browser", "Firefox ESR\nMozilla Firefox", "浏览器\nweb",
         true},
        {"gimp-help-de", "", "Documentation for the GIMP (German)"},
        {"gimp-data", "", "data files for GIMP"},
        {"gimp", "GNU 图像处理程序", "GNU 图像处理程序", "GIMP\nGNU Image Manipulation Program", "image\nphoto",
         true},
        {"leafpad", "", "a notepad clone for GTK"},
        {"gnome-text-editor", "文本编辑器", "simple editor", "Text Editor", "notepad\nwriting", true},
        {"lynx", "", "文本浏览器"},
        {"libreoffice", "LibreOffice", "office productivity suite", "", "办公\n文档", true},
        {"mplayer-skins", "", "skins for the movie player"},
        {"smplayer", "SMPlayer", "complete front-end for MPlayer", "", "video", true},
    });
    if (useIndex)
        buildIndex();
    SearchIndex::setEnabled(useIndex);
    const QString key = escaped(keyword);
    // A keyword shorter than indexRunLength, such as the two characters 办公, is searched by scan
    // even with the index on. The three searches that are not paged all take the same path.
    const SearchIndex::Path expectedPath = useIndex && keyword.size() >= KeywordPattern::indexRunLength
        ? SearchIndex::Path::Index
        : SearchIndex::Path::Scan;
    QList<SearchIndex::Path> paths;
    // Only the first first.size() names of each of the four lists must match; later names are
    // free.
    for (const QStringList &found : searchAllWays(key, &paths))
        QVERIFY2(found.mid(0, first.size()) == first, qPrintable(found.join(QLatin1Char(' '))));
    // The lists through the index (or by scan), the pages from the search
    // table (or by scan).
    QCOMPARE(paths, (QList<SearchIndex::Path>{expectedPath, expectedPath, expectedPath,
                                              useIndex ? SearchIndex::Path::Table : SearchIndex::Path::Scan}));
}

void TestStoreSearch::sortKeyComesBeforeRelevance()
{
    // The seventh field gives downloads of 5, 9, 5 and 1, so the download sort decides every pair
    // except vim and neovim.
    addEntries({
        {"vim", "Vim", "editor", "", "", true, 5},
        {"vim-tiny", "", "small editor", "", "", false, 9},
        {"neovim", "", "vim fork", "", "", true, 5},
        {"vimb", "", "browser with vim keys", "", "", false, 1},
    });
    buildIndex();
    ISoftwareDao dao;
    // Downloads decide; equal downloads (vim, neovim) by relevance.
    QCOMPARE(names(dao.searchSorted(0, "vim", "totalDownloadedCount", "desc")),
             (QStringList{"vim-tiny", "vim", "neovim", "vimb"}));
    // The direction reverses the key only, not the relevance among equals.
    QCOMPARE(names(dao.searchSorted(0, "vim", "totalDownloadedCount", "asc")),
             (QStringList{"vimb", "vim", "neovim", "vim-tiny"}));
    // The titles are Vim, vim-tiny, neovim and vimb (empty titles take the name). They sort with
    // upper-case V before lower-case n, giving this order.
    QCOMPARE(names(dao.searchSorted(0, "vim", "title", "asc")), (QStringList{"vim", "neovim", "vim-tiny", "vimb"}));
    // No sort: relevance alone (exact, prefix vim-tiny and vimb by table
    // order, inside).
    QCOMPARE(names(dao.searchSorted(0, "vim", QString(), QString())),
             (QStringList{"vim", "vim-tiny", "vimb", "neovim"}));
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("vim");
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    // Pages of two split the same order 2 + 2, served first by the table.
    QCOMPARE(names(dao.searchPage(criteria, 1, 2).data), (QStringList{"vim-tiny", "vim"}));
    QCOMPARE(names(dao.searchPage(criteria, 2, 2).data), (QStringList{"neovim", "vimb"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Table);
    // The same pages through the index alone.
    SearchTable::setEnabled(false);
    QCOMPARE(names(dao.searchPage(criteria, 1, 2).data), (QStringList{"vim-tiny", "vim"}));
    QCOMPARE(names(dao.searchPage(criteria, 2, 2).data), (QStringList{"neovim", "vimb"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
}

void TestStoreSearch::browsingPutsDesktopApplicationsFirst()
{
    // Downloads are 3, 3, 7 and 0, and abiword and zathura are desktop applications. Descending
    // puts adduser (7) first, then abiword before aalib at 3 as a desktop application. Ascending
    // flips only the downloads, so at 3 abiword still comes before aalib.
    addEntries({
        {"aalib", "", "library", "", "", false, 3},
        {"abiword", "AbiWord", "word processor", "", "", true, 3},
        {"adduser", "", "add users", "", "", false, 7},
        {"zathura", "Zathura", "document viewer", "", "", true, 0},
    });
    ISoftwareDao dao;
    ISoftwareModel criteria;
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    // Browsing a category is the paged search without a keyword.
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"adduser", "abiword", "aalib", "zathura"}));
    criteria.sort = QStringLiteral("asc");
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"zathura", "abiword", "aalib", "adduser"}));
    QCOMPARE(names(dao.searchSorted(0, QString(), "totalDownloadedCount", "desc")),
             (QStringList{"adduser", "abiword", "aalib", "zathura"}));
    // The counts stay what they were.
    QCOMPARE(dao.countByCategory().value(1), 4);
    QCOMPARE(dao.searchPage(criteria, 1, 12).totalCount, 4);
}

void TestStoreSearch::catalogueWithoutTextTable()
{
    // A catalogue from a publishing server or a medium has no isoftware_text:
    // the same matches as ever, ordered by relevance.
    QVERIFY(m_fixture->exec(DbConnection::Catalogue, QStringLiteral("drop table isoftware_text")));
    // vim matches exactly, vim-doc by prefix and gvim inside its name, while "other" must not
    // match.
    addEntries({{"gvim", "", "vim with a GUI"}, {"vim-doc", ""}, {"vim", "Vim"}, {"other", "", "nothing"}});
    buildIndex();
    for (bool useIndex : {true, false}) {
        SearchIndex::setEnabled(useIndex);
        for (const QStringList &found : searchAllWays("vim"))
            QCOMPARE(found, (QStringList{"vim", "vim-doc", "gvim"}));
    }
}

void TestStoreSearch::keywordPatternRuns_data()
{
    // Each row gives a keyword already escaped as the DAO receives it ('/' escapes, raw '%' and
    // '_' are wildcards), its literal runs, and the FTS query built for the index; an empty query
    // means the index is not used. Runs of two characters drop out of the query (ab in ab_cdef),
    // so a keyword with no longer run has no query.
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<QString>("indexQuery");
    QTest::newRow("plain") << "firefox" << QStringList{"firefox"} << "\"firefox\"";
    QTest::newRow("two characters") << "vi" << QStringList{"vi"} << "";
    QTest::newRow("Chinese, two") << "办公" << QStringList{"办公"} << "";
    QTest::newRow("Chinese, three") << "浏览器" << QStringList{"浏览器"} << "\"浏览器\"";
    QTest::newRow("underscore splits") << "ab_cdef" << QStringList{"ab", "cdef"} << "\"cdef\"";
    QTest::newRow("escaped percent is literal") << "100/%" << QStringList{"100%"} << "\"100%\"";
    QTest::newRow("escaped slash is literal") << "a//b" << QStringList{"a/b"} << "\"a/b\"";
    QTest::newRow("raw percent splits") << "abc%def" << QStringList{"abc", "def"} << "\"abc\" AND \"def\"";
    // Inside the quoted FTS string each double quote is doubled.
    QTest::newRow("double quote") << "say \"hi\"" << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("single quote") << "O'Brien" << QStringList{"O'Brien"} << "\"O'Brien\"";
    QTest::newRow("lone escape at the end") << "abc/" << QStringList{"abc"} << "";
    QTest::newRow("FTS syntax stays text") << "a OR b*" << QStringList{"a OR b*"} << "\"a OR b*\"";
    // A pinyin keyword with blanks also matches its blank-less form, liulanqi; "l l" gives "ll",
    // which is too short, so it has no query.
    QTest::newRow("pinyin with blanks: or its key") << "liu lan qi" << QStringList{"liu lan qi"}
                                                   << "(\"liu lan qi\") OR \"liulanqi\"";
    QTest::newRow("pinyin it spells itself") << "LLQ" << QStringList{"LLQ"} << "\"LLQ\"";
    QTest::newRow("pinyin key too short for trigrams") << "l l" << QStringList{"l l"} << "";
}

void TestStoreSearch::keywordPatternRuns()
{
    QFETCH(QString, escaped);
    const KeywordPattern pattern(escaped);
    QTEST(pattern.literalRuns(), "runs");
    QTEST(pattern.indexQuery(), "indexQuery");
}

// Makes 300 entries and appends each one's name, title, synopsis, names, keywords, title pinyin
// and initials to *texts, from which the random slots cut keywords; some of those texts are empty.
// The same seed gives the same entries on every run.
QList<TestStoreSearch::Entry> TestStoreSearch::generatedEntries(QRandomGenerator &random, QStringList *texts)
{
    // Texts with the characters that LIKE and FTS treat specially, letters
    // that only one of them folds, and Chinese; pinyin as the catalogue
    // tool writes it.
    const QStringList words{"Firefox", "浏览器", "播放器", "输入法", "办公软件", "100%", "a/b", "x_y", "O'Brien",
                            "say \"hi\"", "ÉCOLE", "école", "straße", "KDE", "gtk-3", "lib", "Python3", "vim",
                            "音乐播放", "媒体", "（全角）", "tab\there", "AND", "OR", "NEAR", "*", "llq", "Liu"};
    const QStringList syllables{"liulanqi", "bofangqi", "shurufa", "bangongruanjian", "yinyue", "meiti", "gtk3",
                                "firefox", "lib", "vim"};
    auto phrase = [&](int count) {
        QStringList picked;
        for (int i = 0; i < count; ++i)
            picked << words.at(random.bounded(words.size()));
        // One phrase in three is joined without blanks, giving runs that cross word edges.
        return picked.join(random.bounded(3) == 0 ? QString() : QStringLiteral(" "));
    };
    auto pinyin = [&] {
        QString text;
        for (int i = 0, n = 1 + random.bounded(3); i < n; ++i)
            text += syllables.at(random.bounded(syllables.size()));
        return text;
    };
    auto initialsOf = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar('a' + random.bounded(26));
        return text;
    };
    QList<Entry> generated;
    for (int i = 0; i < 300; ++i) {
        Entry entry;
        // The running number keeps every name unique; the rest is four lower-case characters of a
        // random word.
        entry.software = QStringLiteral("pkg%1-%2").arg(i).arg(phrase(1).toLower().left(4));
        entry.title = phrase(1 + random.bounded(3));
        entry.synopsis = phrase(2 + random.bounded(5));
        // One entry in three gets names, keywords and a random desktop mark, and half of those
        // also get pinyin columns.
        if (random.bounded(3) == 0) {
            entry.names = phrase(2) + QLatin1Char('\n') + phrase(1);
            entry.keywords = phrase(1) + QLatin1Char('\n') + phrase(1);
            entry.desktop = random.bounded(2) == 0;
            if (random.bounded(2) == 0) {
                entry.titlePinyin = pinyin();
                entry.titleInitials = initialsOf(2 + random.bounded(3));
                // The pinyin column starts with the title's pinyin and the initials column with
                // the title's initials, each followed by one more line. The initials are random
                // letters, not those of the syllables.
                entry.pinyin = entry.titlePinyin + QLatin1Char('\n') + pinyin();
                entry.initials = entry.titleInitials + QLatin1Char('\n') + initialsOf(3);
            }
        }
        // Downloads of 0 to 2 make the sort key tie often, so the order among equal entries is
        // checked as well.
        entry.downloads = random.bounded(3);
        entry.category = 1 + random.bounded(3);
        // Scores are 0, 1.5, 3 or 4.5.
        entry.score = random.bounded(4) * 1.5;
        entry.raters = random.bounded(3);
        generated << entry;
        *texts << entry.software << entry.title << entry.synopsis << entry.names << entry.keywords
               << entry.titlePinyin << entry.initials;
    }
    return generated;
}

namespace {

// A keyword cut from one of the texts, in other case, with a wildcard, an
// escape character or blanks (as pinyin is typed) put in.
QString keywordFrom(QRandomGenerator &random, const QString &text)
{
    // The length is 1 to 8. When the text is shorter, start is 0 and mid returns the whole text:
    // for text "vim" and length 5, bounded(1) gives 0 and the keyword is "vim". Callers skip empty
    // texts, so the keyword is never empty and the index picks below stay in range.
    const int length = 1 + random.bounded(8);
    const int start = random.bounded(qMax(1, text.size() - length + 1));
    QString keyword = text.mid(start, length);
    // Six of the eight choices change the keyword; 6 and 7 leave it as cut.
    switch (random.bounded(8)) {
    case 0: keyword = keyword.toUpper(); break;
    case 1: keyword[random.bounded(keyword.size())] = QLatin1Char('_'); break;   // wildcard
    case 2: keyword.insert(random.bounded(keyword.size() + 1), QLatin1Char('%')); break;
    case 3: keyword.insert(random.bounded(keyword.size() + 1), QLatin1Char('/')); break;
    case 4: keyword.insert(random.bounded(keyword.size() + 1), QLatin1Char(' ')); break;
    case 5: keyword = keyword.left(1).toUpper() + keyword.mid(1); break;
    default: break;
    }
    return keyword;
}

} // namespace

void TestStoreSearch::indexGivesTheScansResults()
{
    // A fixed seed makes the 400 rounds repeat exactly, so a failing keyword can be found again.
    QRandomGenerator random(20261213);
    QStringList texts;
    const QList<Entry> generated = generatedEntries(random, &texts);
    addEntries(generated);
    buildIndex();
    // The pages' counts below through the index, not the search table
    // (tableGivesTheStatementsResults compares that one).
    SearchTable::setEnabled(false);
    ISoftwareDao dao;
    int indexed = 0;
    int pinyinKeys = 0;
    for (int round = 0; round < 400; ++round) {
        const QString text = texts.at(random.bounded(texts.size()));
        if (text.isEmpty())
            continue;
        const QString keyword = keywordFrom(random, text);
        QString key = escaped(keyword);
        // One key in eight gets a raw '%' after escaping, a wildcard that splits it into runs.
        if (random.bounded(8) == 0)
            key.insert(random.bounded(key.size() + 1), QLatin1Char('%'));   // a wildcard run
        SearchIndex::setEnabled(true);
        const QList<ISoftwareModel> withIndex = dao.searchByKeyword(key);
        const bool usedIndex = SearchIndex::lastSearchPath() == SearchIndex::Path::Index;
        // The index must be used exactly when KeywordPattern yields an index query.
        QCOMPARE(usedIndex, !KeywordPattern(key).indexQuery().isEmpty());
        indexed += usedIndex ? 1 : 0;
        pinyinKeys += KeywordPattern(key).pinyinKey().isEmpty() ? 0 : 1;
        SearchIndex::setEnabled(false);
        const QList<ISoftwareModel> scanned = dao.searchByKeyword(key);
        // The same entries in the same order.
        QVERIFY2(names(withIndex) == names(scanned),
                 qPrintable(QStringLiteral("keyword \"%1\": index %2 entries, scan %3")
                                .arg(keyword).arg(withIndex.size()).arg(scanned.size())));
        ISoftwareModel criteria;
        criteria.keyword = key;
        SearchIndex::setEnabled(true);
        // The paged count, taken through the index while the table is off, must equal the number
        // of entries the scan found.
        const int countWithIndex = dao.searchPage(criteria, 1, 12).totalCount;
        QCOMPARE(countWithIndex, scanned.size());
    }
    // Most keywords were long enough for the index.
    QVERIFY2(indexed > 150, qPrintable(QString::number(indexed)));
    // Many were pinyin keys too (ASCII letters and blanks).
    QVERIFY2(pinyinKeys > 30, qPrintable(QString::number(pinyinKeys)));
}

void TestStoreSearch::hostileKeywordsLeaveTheIndexAlone()
{
    // The first entry holds quotes and FTS operators in its title and synopsis, so keywords made
    // of them find a real row.
    addEntries({{"quoted", "say \"hi\" now", "NEAR(abc) and col:abc ^abc a OR b*"}, {"plain", "", "abc"}});
    buildIndex();
    const QString indexFile = SearchIndex::indexFileFor(catalogueFile());
    // The modification time, compared at the end, shows whether any keyword caused the index to be
    // rebuilt.
    const QDateTime built = QFileInfo(indexFile).lastModified();
    ISoftwareDao dao;
    // The keywords include an embedded NUL (five bytes with an explicit length), bare quotes, FTS
    // operators and column syntax, 10000 characters, and UTF-8 text ending in U+FFFD. Each must
    // give through the index what the scan gives.
    const QStringList keywords{QString::fromUtf8("ab\0cd", 5), "\"\"\"", "say \"hi\"", "a OR b*", "NEAR(abc",
                               "col:abc", "^abc", "abc\"", QString(10000, QLatin1Char('x')),
                               QString::fromUtf8("\xe6\xb5\x8f\xe8\xa7\x88\xe5\x99\xa8") + QChar(0xfffd)};
    for (const QString &keyword : keywords) {
        SearchIndex::setEnabled(false);
        const QStringList scanned = names(dao.searchByKeyword(escaped(keyword)));
        SearchIndex::setEnabled(true);
        QCOMPARE(names(dao.searchByKeyword(escaped(keyword))), scanned);
    }
    // Nothing made the index look damaged: no rebuild replaced it.
    SearchIndex::waitForBuilds();
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
    QCOMPARE(QFileInfo(indexFile).lastModified(), built);
    // The quoted keyword still goes through the index afterwards.
    QCOMPARE(names(dao.searchByKeyword("say \"hi\"")), QStringList{"quoted"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
}

void TestStoreSearch::indexOlderThanItsCatalogue()
{
    addEntries({{"vim", "Vim"}});
    buildIndex();
    // The catalogue changes after the index was built (the catalogue tool
    // or a data upgrade writes it).
    QTest::qWait(20);
    // This write gives the catalogue a newer state than the one the index was built from; the 20
    // ms wait keeps the two times apart.
    addEntries({{"zebrafinch", "", "birdsong tool"}});
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Stale);
    // ignoreMessage also fails the slot if this debug line is never logged, so the fallback must
    // say why it scans.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("search index .* is older than its catalogue: searching by scan"));
    ISoftwareDao dao;
    QCOMPARE(names(dao.searchByKeyword("birdsong")), QStringList{"zebrafinch"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Scan);
    // The search started a rebuild; the next one uses it.
    SearchIndex::waitForBuilds();
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
    QCOMPARE(names(dao.searchByKeyword("birdsong")), QStringList{"zebrafinch"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
}

void TestStoreSearch::damagedIndexFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage header") << "header";
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("garbage pages") << "pages";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("missing") << "missing";
}

void TestStoreSearch::damagedIndexFile()
{
    QFETCH(QString, damage);
    // Enough text for an index of several pages.
    QList<Entry> entries;
    // Every synopsis says "browser", as does firefox-esr's, so 401 entries match it, and the text
    // makes the index span several 4096-byte pages.
    for (int i = 0; i < 400; ++i)
        entries << Entry{QStringLiteral("pkg%1").arg(i), QStringLiteral("Title number %1").arg(i),
                         QStringLiteral("synopsis words %1 browser player editor").arg(i * 7919)};
    entries << Entry{"firefox-esr", "Firefox", "web browser", "", "浏览器", true};
    addEntries(entries);
    buildIndex();
    const QString indexFile = SearchIndex::indexFileFor(catalogueFile());
    QFile file(indexFile);
    const qint64 size = file.size();
    // More than 8192 bytes means at least three pages, so the "pages" damage overwrites some pages
    // while the first stays intact.
    QVERIFY(size > 8192);
    if (damage == QLatin1String("missing")) {
        QVERIFY(file.remove());
    } else {
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("header")) {
            // Writing at the start of the file overwrites its first 100 bytes with 'x'.
            file.write(QByteArray(100, 'x'));
        } else if (damage == QLatin1String("truncate")) {
            file.resize(size / 2);
        } else if (damage == QLatin1String("empty")) {
            file.resize(0);
        } else {
            // Every page after the first filled with noise.
            QRandomGenerator random(7);
            // From offset 4096 on, each 4096-byte block is replaced by noise from a fixed seed;
            // the last block may make the file longer.
            for (qint64 at = 4096; at < size; at += 4096) {
                file.seek(at);
                QByteArray noise(4096, Qt::Uninitialized);
                for (char &c : noise)
                    c = char(random.bounded(256));
                file.write(noise);
            }
        }
        file.close();
    }
    ISoftwareDao dao;
    // Never empty: the scan answers, with one log line.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("search index .* is (damaged|missing).*: searching by scan"));
    QCOMPARE(names(dao.searchByKeyword("浏览器")), QStringList{"firefox-esr"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Scan);
    // Both the scan's list and the paged count see all 401 matches.
    QCOMPARE(dao.searchByKeyword("browser").size(), 401);
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("browser");
    QCOMPARE(dao.searchPage(criteria, 1, 12).totalCount, 401);
    // Rebuilt in the background.
    SearchIndex::waitForBuilds();
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
    QCOMPARE(names(dao.searchByKeyword("浏览器")), QStringList{"firefox-esr"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
}

void TestStoreSearch::catalogueSwitchedToAMedium()
{
    addEntries({{"vim", "Vim", "editor"}, {"network-only", "", "from the network repository"}});
    buildIndex();
    const QString ownIndex = SearchIndex::indexFileFor(catalogueFile());

    // A medium's catalogue: another file, written by the catalogue tool for
    // a local repository, with other entries; the source box points the
    // catalogue connection at it.
    // Mount points hold blanks and characters that a URI would read.
    QVERIFY(QDir().mkpath(m_fixture->path(QStringLiteral("medium #1?/softcenter"))));
    // The medium folder's name holds a blank, '#' and '?', which a URI would read as special
    // characters.
    const QString mediumCatalogue = m_fixture->path(QStringLiteral("medium #1?/softcenter/softwarecenter2.db"));
    QVERIFY(QFile::copy(catalogueFile(), mediumCatalogue));
    addConnection(DbConnection::Catalogue, mediumCatalogue);
    // With the connection now pointing at the copy, the copy loses the network entries and gets
    // the medium's own, marked local by offlineState 1.
    QVERIFY(m_fixture->exec(DbConnection::Catalogue, QStringLiteral("delete from isoftware")));
    offlineState = 1;
    addEntries({{"medium-editor", "", "editor on the medium"}, {"vim-medium", "Vim", "editor"}});

    // Its index lives in the program's data folder, not on the medium.
    const QString mediumIndex = SearchIndex::indexFileFor(mediumCatalogue);
    QCOMPARE(mediumIndex, m_fixture->path(QStringLiteral("data/medium-search.db")));
    ISoftwareDao dao;
    // The first search finds no index for it: it scans and starts the build,
    // which may be done by the next search.
    QCOMPARE(names(dao.searchByKeyword("editor")), (QStringList{"medium-editor", "vim-medium"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Scan);
    // The medium's catalogue no longer holds the network-only entry.
    QCOMPARE(names(dao.searchByKeyword("network")), QStringList());
    SearchIndex::waitForBuilds();
    QCOMPARE(SearchIndex::stateOf(mediumCatalogue), SearchIndex::State::Fresh);
    QCOMPARE(names(dao.searchByKeyword("editor")), (QStringList{"medium-editor", "vim-medium"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
    // Nothing is written beside the medium's catalogue.
    QVERIFY(!QFile::exists(m_fixture->path(QStringLiteral("medium #1?/softcenter/softwarecenter2-search.db"))));

    // Back to the network repository: its own index is still fresh.
    addConnection(DbConnection::Catalogue, catalogueFile());
    offlineState = 0;
    // The network catalogue did not change while the medium was in use, so its index needs no
    // rebuild.
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
    QCOMPARE(names(dao.searchByKeyword("network")), QStringList{"network-only"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
    QVERIFY(QFile::exists(ownIndex));
}

void TestStoreSearch::pinyinKeywords_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("first");
    // For llq, browser-zh matches by its title initials, llqueue by its name's prefix, firefox-esr
    // by its initials column, and epiphany-browser inside wyllq.
    QTest::newRow("initials of a title") << "llq" << QStringList{"browser-zh", "llqueue", "firefox-esr",
                                                                "epiphany-browser"};
    QTest::newRow("initials, upper case") << "LLQ" << QStringList{"browser-zh", "llqueue", "firefox-esr",
                                                                  "epiphany-browser"};
    QTest::newRow("whole syllables of a title")
        << "liulanqi" << QStringList{"browser-zh", "firefox-esr", "epiphany-browser", "lynx"};
    QTest::newRow("syllables with blanks")
        << "liu lan qi" << QStringList{"browser-zh", "firefox-esr", "epiphany-browser", "lynx"};
    QTest::newRow("syllables, mixed case")
        << "LiuLanQi" << QStringList{"browser-zh", "firefox-esr", "epiphany-browser", "lynx"};
    QTest::newRow("a longer title, whole") << "wangyeliulanqi" << QStringList{"epiphany-browser"};
    QTest::newRow("a longer title, initials") << "wyllq" << QStringList{"epiphany-browser"};
    QTest::newRow("part of a title with Latin letters") << "tuxiang" << QStringList{"gimp"};
    QTest::newRow("title and synopsis, desktop application first") << "bofangqi" << QStringList{"vlc", "mpv"};
    QTest::newRow("initials leave synopses out") << "bfq" << QStringList{"vlc"};
    // A digit makes the keyword no pinyin, and no text holds "llq2", so every list must be empty.
    QTest::newRow("digits are no pinyin") << "llq2" << QStringList{};
    QTest::newRow("the name still first") << "gimp" << QStringList{"gimp"};
}

void TestStoreSearch::pinyinKeywords()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, first);
    // lynx and mpv have pinyin only from their synopses, and llqueue has none.
    addEntries({
        {"lynx", "", "文本浏览器", "", "", false, 0, "", "", "wenbenliulanqi", ""},
        {"llqueue", "", "low latency queue"},
        {"mpv", "mpv", "视频播放器", "", "", false, 0, "", "", "shipinbofangqi", ""},
        {"firefox-esr", "Firefox", "web browser", "Firefox ESR", "浏览器\nweb", true, 0, "", "", "liulanqi",
         "llq"},
        {"epiphany-browser", "网页浏览器", "GNOME web browser", "Web", "", true, 0, "wangyeliulanqi", "wyllq",
         "wangyeliulanqi", "wyllq"},
        {"vlc", "VLC 媒体播放器", "multimedia player", "VLC media player", "", true, 0, "vlcmeitibofangqi",
         "vlcmtbfq", "vlcmeitibofangqi", "vlcmtbfq"},
        {"gimp", "GNU 图像处理程序", "GNU 图像处理程序", "GIMP", "", true, 0, "gnutuxiangchulichengxu",
         "gnutxclcx", "gnutuxiangchulichengxu", "gnutxclcx"},
        {"browser-zh", "浏览器", "a browser", "", "", false, 0, "liulanqi", "llq", "liulanqi", "llq"},
    });
    buildIndex();
    for (const bool useIndex : {true, false}) {
        SearchIndex::setEnabled(useIndex);
        QList<SearchIndex::Path> paths;
        for (const QStringList &found : searchAllWays(escaped(keyword), &paths)) {
            // An empty expected list requires an empty result, not just any list.
            QVERIFY2(found.mid(0, first.size()) == first && (!first.isEmpty() || found.isEmpty()),
                     qPrintable(found.join(QLatin1Char(' '))));
        }
        // Only the paged search's path is checked: it must be the table with the index on and the
        // scan with it off.
        QCOMPARE(paths.last(), useIndex ? SearchIndex::Path::Table : SearchIndex::Path::Scan);
    }
}

void TestStoreSearch::pinyinWordsBeforeFragmentsOfNames_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("named");     // what the keyword names, in this order
    QTest::addColumn<QStringList>("fragments"); // names that hold the letters by chance
    QTest::newRow("browsers (浏览器)") << "llq" << QStringList{"chromium", "firefox-esr"}
                                    << QStringList{"fullquottel", "golang-github-kballard-go-shellquote-dev",
                                                   "liblayershellqtinterface-dev", "liblayershellqtinterface5",
                                                   "libstring-shellquote-perl"};
    QTest::newRow("players (播放器)") << "bfq" << QStringList{"vlc", "mpv"} << QStringList{"libdbfq-perl"};
    // "srf-doc" starts with the keyword: a word of its own, before the
    // fragments but not before what the title's own pinyin names.
    QTest::newRow("input methods (输入法)")
        << "srf" << QStringList{"srf-doc", "fcitx5", "ibus"}
        << QStringList{"golang-github-gorilla-csrf-dev", "libsrfi-guile", "libwww-csrf-perl", "ruby-ssrf-filter"};
}

void TestStoreSearch::pinyinWordsBeforeFragmentsOfNames()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, named);
    QFETCH(QStringList, fragments);
    // The pinyin columns as the catalogue tool writes them: the initials of
    // every Chinese text also from each later syllable on, one a line; an
    // entry without a component but with APT's Chinese synopsis has a row
    // with the synopsis's pinyin alone.
    QList<Entry> entries;
    // Each decoy's title is its name and every decoy has the same English synopsis, so a decoy can
    // match only through the letters of its name.
    for (const QString &decoy : {"fullquottel", "golang-github-kballard-go-shellquote-dev",
                                 "liblayershellqtinterface-dev", "liblayershellqtinterface5",
                                 "libstring-shellquote-perl", "libdbfq-perl", "srf-doc",
                                 "golang-github-gorilla-csrf-dev", "libsrfi-guile", "libwww-csrf-perl",
                                 "ruby-ssrf-filter"})
        entries << Entry{decoy, decoy, "Perl module"};
    // For chromium, wyllq is followed by the lines yllq, llq, lq and q, so llq is a whole line of
    // its initials; fwhlw starts the synopsis's initials.
    entries << Entry{"chromium", "Chromium 网页浏览器", "访问互联网", "Chromium Web Browser", "", true, 0,
                     "chromiumwangyeliulanqi", "chromiumwyllq", "chromiumwangyeliulanqi\nfangwenhulianwang",
                     "chromiumwyllq\nwyllq\nyllq\nllq\nlq\nq\nfwhlw\nwhlw\nhlw\nlw\nw"}
            << Entry{"firefox-esr", "firefox-esr", "Mozilla 火狐网络浏览器", "", "", false, 0, "", "",
                     "mozillahuohuwangluoliulanqi",
                     "mozillahhwlllq\nhhwlllq\nhwlllq\nwlllq\nlllq\nllq\nlq\nq"}
            << Entry{"vlc", "VLC 媒体播放器", "multimedia player", "VLC media player", "", true, 0,
                     "vlcmeitibofangqi", "vlcmtbfq", "vlcmeitibofangqi", "vlcmtbfq\nmtbfq\ntbfq\nbfq\nfq\nq"}
            << Entry{"mpv", "mpv", "视频播放器", "", "", true, 0, "", "", "shipinbofangqi",
                     "spbfq\npbfq\nbfq\nfq\nq"}
            << Entry{"fcitx5", "Fcitx 5", "输入法", "", "", true, 0, "", "", "shurufa", "srf\nrf\nf"}
            << Entry{"ibus", "ibus", "智能的输入法工具", "", "", false, 0, "", "", "zhinengdeshurufagongju",
                     "zndsrfgj\nndsrfgj\ndsrfgj\nsrfgj\nrfgj\nfgj\ngj\nj"};
    addEntries(entries);
    buildIndex();
    for (const bool useIndex : {true, false}) {
        SearchIndex::setEnabled(useIndex);
        for (const QStringList &found : searchAllWays(keyword)) {
            const QString shown = found.join(QLatin1Char(' '));
            QVERIFY2(found.mid(0, named.size()) == named, qPrintable(shown));
            // indexOf gives -1 for a missing name, so each fragment must be found and must come
            // after every named entry.
            for (const QString &fragment : fragments)
                QVERIFY2(found.indexOf(fragment) >= named.size(), qPrintable(fragment + QStringLiteral(": ") + shown));
        }
    }
}

void TestStoreSearch::tableGivesTheStatementsResults()
{
    QRandomGenerator random(20261214);
    QStringList texts;
    // A new seed gives a different catalogue from the one in the index slot.
    addEntries(generatedEntries(random, &texts));
    // Entries of the other source, and entries without a category.
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            QStringLiteral("update isoftware set isLocalSource = 1 where rowid % 7 = 0")));
    // Rows 7, 14, … come from the local source and rows 11, 22, … have no category, so both
    // filters have entries to drop.
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            QStringLiteral("update isoftware set categoryId = null where rowid % 11 = 0")));
    buildIndex();
    // Besides plain fields, the sort fields include an expression, upper-case TITLE and the name.
    // The directions include a padded DESC and "sideways", so both ways must treat odd input
    // alike.
    const QStringList sortFields{"", "totalDownloadedCount", "title", "score/ratercount", "TITLE", "software"};
    const QStringList directions{"", "asc", "desc", " DESC ", "sideways"};
    int fromTable = 0;
    for (int round = 0; round < 250; ++round) {
        const QString text = texts.at(random.bounded(texts.size()));
        if (text.isEmpty())
            continue;
        const QString key = escaped(keywordFrom(random, text));
        ISoftwareModel criteria;
        criteria.keyword = key;
        criteria.sortField = sortFields.at(random.bounded(sortFields.size()));
        criteria.sort = directions.at(random.bounded(directions.size()));
        // The category is -1 to 2, and one round in five uses the local source.
        criteria.categoryId = random.bounded(4) - 1;
        offlineState = random.bounded(5) == 0 ? 1 : 0;
        const int size = QList<int>{3, 5, 12}.at(random.bounded(3));
        SearchIndex::setEnabled(true);
        int tableCount = 0;
        const QStringList viaTable = allPages(criteria, size, &tableCount);
        // This is the path after the last page call, the one that ended allPages.
        const bool usedTable = SearchIndex::lastSearchPath() == SearchIndex::Path::Table;
        fromTable += usedTable ? 1 : 0;
        SearchIndex::setEnabled(false);
        int scanCount = 0;
        const QStringList scanned = allPages(criteria, size, &scanCount);
        const QString what = QStringLiteral("keyword \"%1\", sort \"%2\" \"%3\", category %4, source %5")
                                 .arg(key, criteria.sortField, criteria.sort)
                                 .arg(criteria.categoryId)
                                 .arg(offlineState);
        // The same count, entries and order on every page.
        QVERIFY2(viaTable == scanned, qPrintable(what + QStringLiteral(":\n  table %1\n  scan  %2")
                                                     .arg(viaTable.join(QLatin1Char(' ')),
                                                          scanned.join(QLatin1Char(' ')))));
        QVERIFY2(tableCount == scanCount, qPrintable(what));
        // The table answers every keyword without wildcards under the sorts
        // the pages offer (and without a sort).
        const bool answerable = !KeywordPattern(key).plainText().isEmpty()
            && (criteria.sortField != QLatin1String("software")
                || ISoftwareDao::orderClause(criteria.sortField, criteria.sort).isEmpty());
        // The table must answer exactly when the keyword has plain text (no wildcards) and the
        // sort is not by software name, unless orderClause gives that sort no clause.
        QVERIFY2(usedTable == answerable, qPrintable(what));
    }
    // At least 61 of the rounds must reach the table.
    QVERIFY2(fromTable > 60, qPrintable(QString::number(fromTable)));
}

void TestStoreSearch::tableFollowsItsCatalogue()
{
    addEntries({{"vim", "Vim", "editor"}, {"nano", "", "small editor"}});
    buildIndex();
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("editor");
    ISoftwareDao dao;
    // Both in the synopsis: in table order.
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"vim", "nano"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Table);
    // The catalogue changes: the table of the old state is no longer used,
    // its statements answer, and the table of the new state is loaded
    // meanwhile.
    QTest::qWait(20);
    addEntries({{"emacs", "", "editor and more"}});
    // Once the catalogue has changed, readyFor gives no table, even before any search.
    QVERIFY(!SearchTable::readyFor(catalogueFile()));
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"vim", "nano", "emacs"}));
    // waitForBuilds covers the table load as well as the index build.
    SearchIndex::waitForBuilds();
    QVERIFY(SearchTable::readyFor(catalogueFile()));
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"vim", "nano", "emacs"}));
    QCOMPARE(dao.searchPage(criteria, 1, 12).totalCount, 3);
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Table);
    // Switched off, the statements answer.
    SearchTable::setEnabled(false);
    QCOMPARE(names(dao.searchPage(criteria, 1, 2).data), (QStringList{"vim", "nano"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
}

// The table keeps its numbers in 32 bits: a catalogue with a larger one is
// not loaded, and its statements give the answer (nothing is cut short).
void TestStoreSearch::numbersBeyond32BitsAreSearchedByStatements()
{
    addEntries({{"vim", "Vim", "editor"}, {"nano", "", "small editor"}});
    buildIndex();
    QString error;
    QVERIFY2(SearchTable::loadNow(catalogueFile(), &error), qPrintable(error));
    // The first load succeeds, so the later failure comes from the new number alone.
    QVERIFY(SearchTable::readyFor(catalogueFile())->memoryBytes() > 0);
    // 4294967297 is 2^32 + 1, so nano's category no longer fits the table but would read as 1 if
    // cut to 32 bits. Only vim may be found in category 1.
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            QStringLiteral("update isoftware set categoryId = 4294967297 where software = 'nano'")));
    QVERIFY(!SearchTable::loadNow(catalogueFile(), &error));
    QCOMPARE(error, QStringLiteral("a row id or number beyond 32 bits"));
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("editor");
    criteria.categoryId = 1;
    ISoftwareDao dao;
    SearchIndex::waitForBuilds();
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"vim"}));
    QVERIFY(SearchIndex::lastSearchPath() != SearchIndex::Path::Table);
}


namespace {

// The table file as SearchTable writes it: a header of 216 bytes (row and
// pinyin-row counts at 180 and 184, text sizes at 192 and 200, the checksum
// at 208), then rows, offsets, pinyin rows, pinyin offsets and the texts.
const int kHeaderSize = 216;

// Reads four bytes at `at` in host byte order; the caller keeps at + 4 within the bytes.
quint32 number32(const QByteArray &bytes, int at)
{
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

// Writes in host byte order; the caller keeps the four bytes inside the array.
void setNumber32(QByteArray *bytes, int at, quint32 value)
{
    std::memcpy(bytes->data() + at, &value, 4);
}

int keywordStartAt(const QByteArray &bytes)
{
    // The offsets start after the header and one Row for each row, with the row count read from
    // byte 180.
    return kHeaderSize + int(number32(bytes, 180)) * int(sizeof(SearchTable::Row));
}

int pinyinRowsAt(const QByteArray &bytes)
{
    // The rows + 1 offsets of 4 bytes come first, so with 4 rows the pinyin rows start 20 bytes
    // after the offsets begin.
    return keywordStartAt(bytes) + (int(number32(bytes, 180)) + 1) * 4;
}

int keywordTextAt(const QByteArray &bytes)
{
    // With p pinyin rows (count at 184), p four-byte rows and p + 1 offsets come before the texts:
    // 12 bytes for the single pinyin row these slots make.
    return pinyinRowsAt(bytes) + (2 * int(number32(bytes, 184)) + 1) * 4;
}

// What someone who knows the format would write: the checksum made anew
// after the change, so that only the other checks can tell.
void forgeChecksum(QByteArray *bytes)
{
    // A buffer shorter than the header is left alone.
    if (bytes->size() < kHeaderSize)
        return;
    quint64 hash = 0xcbf29ce484222325ull;
    // The payload after the header is zero-padded to whole 8-byte words, with one more zero word
    // when it is already whole: 37 bytes hash as 40, and 40 bytes as 48.
    QByteArray payload = bytes->mid(kHeaderSize);
    const quint64 length = quint64(payload.size());
    payload.append(QByteArray((8 - payload.size() % 8) % 8, '\0'));
    if (length % 8 == 0)
        payload.append(QByteArray(8, '\0'));
    for (int at = 0; at < payload.size(); at += 8) {
        quint64 word = 0;
        // Each word, in host byte order, is xor-ed into the hash, then multiplied and folded with
        // itself shifted right by 33.
        std::memcpy(&word, payload.constData() + at, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
    }
    // The unpadded length is mixed in last, and the hash goes into the 8 header bytes at 208.
    hash ^= length * 0x9e3779b97f4a7c15ull;
    bytes->replace(208, 8, reinterpret_cast<const char *>(&hash), 8);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file gives empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only if the whole array was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    // Returns 0 when stat fails. A changed inode shows that the file was replaced by another, and
    // the same inode with the same bytes shows that it was kept as it was.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

QByteArray TestStoreSearch::tableFileOfSomeEntries()
{
    // chromium is the only entry with pinyin, so the table has one pinyin row, and llq is a line
    // of its initials.
    Entry browser{"chromium", "Chromium 网页浏览器", "web browser", "", "", true};
    browser.pinyin = QStringLiteral("wangyeliulanqi");
    browser.initials = QStringLiteral("wyllq\nyllq\nllq\nlq\nq");
    // vim, nano and gedit match "editor", which expectTableSearches counts as 3.
    addEntries({{"vim", "Vim", "editor"}, {"nano", "", "small editor"}, browser,
                {"gedit", "", "text editor", "Gedit", "text;editor", true}});
    buildIndex();
    const std::shared_ptr<const SearchTable> table = SearchTable::readyFor(catalogueFile());
    // Without a table mapped from its file, as when the file cannot be written, the result is
    // empty.
    if (!table || !table->isMapped())
        return QByteArray();
    return fileBytes(SearchTable::fileFor(catalogueFile()));
}

// The table answers with what the statements give.
void TestStoreSearch::expectTableSearches()
{
    // Searches "editor" and "llq" through the table, then again with the table off, and expects
    // the same pages. It switches the table back on so the caller's next load and searches use it.
    ISoftwareDao dao;
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("editor");
    const PageModel editors = dao.searchPage(criteria, 1, 12);
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Table);
    criteria.keyword = QStringLiteral("llq");
    const PageModel browsers = dao.searchPage(criteria, 1, 12);
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Table);
    SearchTable::setEnabled(false);
    const PageModel browsersByStatement = dao.searchPage(criteria, 1, 12);
    criteria.keyword = QStringLiteral("editor");
    const PageModel editorsByStatement = dao.searchPage(criteria, 1, 12);
    SearchTable::setEnabled(true);
    QCOMPARE(names(editors.data), names(editorsByStatement.data));
    QCOMPARE(editors.totalCount, 3);
    QCOMPARE(names(browsers.data), QStringList{"chromium"});
    QCOMPARE(names(browsers.data), names(browsersByStatement.data));
}

// The table is kept in a file beside the index and mapped from there: a
// load of the same state takes the file as it is, a load after the
// catalogue changed writes it anew.
void TestStoreSearch::tableIsReadFromItsFile()
{
    const QByteArray written = tableFileOfSomeEntries();
    QVERIFY(written.size() > kHeaderSize);
    const QString file = SearchTable::fileFor(catalogueFile());
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(SearchIndex::indexFileFor(catalogueFile())).absolutePath());
    // The file records the stamp of the catalogue state it was built from.
    QVERIFY(written.contains(SearchIndex::stampOf(catalogueFile()).toUtf8()));
    QByteArray reforged = written;
    // Recomputing the checksum leaves the bytes unchanged, so forgeChecksum matches the writer's
    // checksum for the forged damage cases.
    forgeChecksum(&reforged);
    QCOMPARE(reforged, written);
    expectTableSearches();
    const ino_t inode = inodeOf(file);
    QString error;
    QVERIFY2(SearchTable::loadNow(catalogueFile(), &error), qPrintable(error));
    QVERIFY(SearchTable::readyFor(catalogueFile())->isMapped());
    // The inode and bytes are unchanged, so the second load mapped the existing file without
    // rewriting it.
    QCOMPARE(inodeOf(file), inode);
    QCOMPARE(fileBytes(file), written);
    expectTableSearches();
    // The catalogue changes: the file of the old state is not taken.
    QTest::qWait(20);
    addEntries({{"emacs", "", "editor and more"}});
    QVERIFY2(SearchTable::loadNow(catalogueFile(), &error), qPrintable(error));
    QVERIFY(SearchTable::readyFor(catalogueFile())->isMapped());
    // After the change the file is a new one, carrying the new stamp.
    QVERIFY(inodeOf(file) != inode);
    QVERIFY(fileBytes(file).contains(SearchIndex::stampOf(catalogueFile()).toUtf8()));
    ISoftwareDao dao;
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("editor");
    QCOMPARE(names(dao.searchPage(criteria, 1, 12).data), (QStringList{"gedit", "vim", "nano", "emacs"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Table);
}

void TestStoreSearch::damagedTableFile_data()
{
    QTest::addColumn<QString>("damage");
    // These first cases keep the checksum as written. "version", "row size" and "counts" change
    // header numbers at bytes 8, 12 and 180, outside the checksummed part after byte 216, so other
    // checks must refuse them.
    QTest::newRow("cut in half") << "half";
    QTest::newRow("header only") << "header only";
    QTest::newRow("empty") << "empty";
    QTest::newRow("one byte longer") << "longer";
    QTest::newRow("a letter changed") << "letter";
    QTest::newRow("another version") << "version";
    QTest::newRow("another row size") << "row size";
    QTest::newRow("counts beyond the file") << "counts";
    // Written by someone who made the checksum fit.
    QTest::newRow("offset beyond the text") << "offset";
    QTest::newRow("a field without its NUL") << "nul";
    QTest::newRow("a NUL too many") << "extra nul";
    QTest::newRow("a flag that is no bool") << "flag";
    QTest::newRow("a desktop mark of 3") << "desktop";
    QTest::newRow("rows out of order") << "order";
    QTest::newRow("a pinyin row beyond the rows") << "pinyin row";
}

// Whatever state the file is in, a load never reads past it or trusts what
// does not add up: it reads the catalogue again and writes the file anew,
// and the searches give what the statements give.
void TestStoreSearch::damagedTableFile()
{
    QFETCH(QString, damage);
    const QByteArray written = tableFileOfSomeEntries();
    QVERIFY(written.size() > kHeaderSize);
    // The offset helpers below then account for the single pinyin row that chromium gives.
    QCOMPARE(number32(written, 184), 1u);   // one row with pinyin
    QByteArray bytes = written;
    const int rowAt = kHeaderSize;
    // The text offset is taken from the undamaged counts, before any change.
    const int textAt = keywordTextAt(bytes);
    if (damage == QLatin1String("half")) {
        bytes.truncate(bytes.size() / 2);
    } else if (damage == QLatin1String("header only")) {
        bytes.truncate(kHeaderSize);
    } else if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("longer")) {
        bytes.append('\0');
    } else if (damage == QLatin1String("letter")) {
        const int at = bytes.indexOf("editor", textAt);
        QVERIFY(at > 0);
        bytes[at] = 'x';
    } else if (damage == QLatin1String("version")) {
        setNumber32(&bytes, 8, 2);
    } else if (damage == QLatin1String("row size")) {
        setNumber32(&bytes, 12, 40);
    } else if (damage == QLatin1String("counts")) {
        // A row count near 2^32 puts the offsets far beyond the file's end.
        setNumber32(&bytes, 180, 0xfffffff0u);
    } else {
        if (damage == QLatin1String("offset")) {
            // The second offset, at keywordStartAt + 4, is pointed far past the texts.
            setNumber32(&bytes, keywordStartAt(bytes) + 4, 0x7ffffff0u);
        } else if (damage == QLatin1String("nul")) {
            // The first NUL in the texts becomes a letter, so that field runs into the next.
            const int at = bytes.indexOf('\0', textAt);
            QVERIFY(at >= textAt);
            bytes[at] = 'x';
        } else if (damage == QLatin1String("extra nul")) {
            const int at = bytes.indexOf("editor", textAt);
            QVERIFY(at > 0);
            // "editor" becomes "ed", a NUL and "tor", which makes one field too many.
            bytes[at + 2] = '\0';
        } else if (damage == QLatin1String("flag")) {
            // The first byte of the first row's textRow is set to 7, which is no bool value.
            bytes[rowAt + int(offsetof(SearchTable::Row, textRow))] = 7;
        } else if (damage == QLatin1String("desktop")) {
            bytes[rowAt + int(offsetof(SearchTable::Row, desktop))] = 3;
        } else if (damage == QLatin1String("order")) {
            // The first four bytes of the first two rows are swapped.
            const int second = rowAt + int(sizeof(SearchTable::Row));
            const quint32 first = number32(bytes, rowAt);
            setNumber32(&bytes, rowAt, number32(bytes, second));
            setNumber32(&bytes, second, first);
        } else if (damage == QLatin1String("pinyin row")) {
            // The first pinyin row names row 99, beyond the four rows written.
            setNumber32(&bytes, pinyinRowsAt(bytes), 99);
        }
        // From the offset case on, the checksum is made to fit, so only the file's other checks
        // can refuse it.
        forgeChecksum(&bytes);
    }
    // Every case must change the bytes, or the slot would prove nothing.
    QVERIFY(bytes != written);
    const QString file = SearchTable::fileFor(catalogueFile());
    QVERIFY(writeBytes(file, bytes));
    QString error;
    // The load still succeeds: the damaged file is refused and the table is built from the
    // catalogue again.
    QVERIFY2(SearchTable::loadNow(catalogueFile(), &error), qPrintable(error));
    QVERIFY(SearchTable::readyFor(catalogueFile())->isMapped());
    // The file was rewritten byte for byte as first written, since the catalogue did not change.
    QCOMPARE(fileBytes(file), written);
    expectTableSearches();
}

// Where the file cannot be written (here a folder stands in its place),
// the table is kept in memory as read, and answers all the same.
void TestStoreSearch::tableStaysInMemoryWhenItsFileCannotBeWritten()
{
    const QString file = SearchTable::fileFor(catalogueFile());
    // A folder with an entry in it holds the file's path, so the table cannot be written there.
    QVERIFY(QDir().mkpath(file + QStringLiteral("/in-the-way")));
    // The table is loaded in memory only, so the helper returns no bytes.
    QVERIFY(tableFileOfSomeEntries().isEmpty());
    const std::shared_ptr<const SearchTable> table = SearchTable::readyFor(catalogueFile());
    QVERIFY(table && !table->isMapped());
    expectTableSearches();
    // With the folder gone, the next load writes the file and maps it.
    QVERIFY(QDir(file).removeRecursively());
    QString error;
    QVERIFY2(SearchTable::loadNow(catalogueFile(), &error), qPrintable(error));
    QVERIFY(SearchTable::readyFor(catalogueFile())->isMapped());
    expectTableSearches();
}

QTEST_GUILESS_MAIN(TestStoreSearch)
#include "test_store_search.moc"
