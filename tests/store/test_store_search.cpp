#include "StoreFixture.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"
#include "store/KeywordPattern.h"
#include "store/SearchIndex.h"

#include <QtTest>

#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The keyword searches: relevance within the sort key, the other-language
// names and keywords of isoftware_text, and the trigram index that must give
// exactly what the LIKE scan gives, whatever state its file is in.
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

private:
    struct Entry
    {
        QString software;
        QString title;
        QString synopsis;
        QString names;
        QString keywords;
        bool desktop = false;
        qint64 downloads = 0;
    };
    void addEntries(const QList<Entry> &entries);
    bool addEntry(const Entry &entry);
    bool addEntriesNow(const QList<Entry> &entries);
    bool createTextTable();
    void buildIndex();
    QString catalogueFile() const;

    static QStringList names(const QList<ISoftwareModel> &entries) { return StoreFixture::names(entries); }
    static QString escaped(const QString &keyword) { return StoreFixture::likeEscaped(keyword); }
    // The three searches the page bridge offers, all without a sort that
    // tells the entries apart.
    static QList<QStringList> searchAllWays(const QString &keyword);

    StoreFixture *m_fixture = nullptr;
};

QList<QStringList> TestStoreSearch::searchAllWays(const QString &keyword)
{
    ISoftwareDao dao;
    QList<QStringList> results;
    results << names(dao.searchByKeyword(keyword));
    // Every entry has 0 downloads: the sort key ties everywhere.
    results << names(dao.searchSorted(0, keyword, QStringLiteral("totalDownloadedCount"), QStringLiteral("desc")));
    results << names(dao.searchSorted(0, keyword, QString(), QString()));
    ISoftwareModel criteria;
    criteria.keyword = keyword;
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    QStringList paged;
    for (int page = 1; page <= 10; ++page) {
        const PageModel found = dao.searchPage(criteria, page, 3);
        if (found.data.isEmpty())
            break;
        paged << names(found.data);
    }
    results << paged;
    return results;
}

void TestStoreSearch::init()
{
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
    setProgramDir(m_fixture->path(QString()));
    offlineState = 0;
    SearchIndex::setEnabled(true);
    QVERIFY(createTextTable());
}

void TestStoreSearch::cleanup()
{
    SearchIndex::waitForBuilds();
    SearchIndex::setEnabled(true);
    offlineState = -1;
    setProgramDir(QString());
    delete m_fixture;
    m_fixture = nullptr;
}

bool TestStoreSearch::createTextTable()
{
    // The table the catalogue tool writes beside isoftware.
    return m_fixture->exec(DbConnection::Catalogue,
                           QStringLiteral("create table isoftware_text (software text primary key, "
                                          "names text not null default '', keywords text not null default '', "
                                          "desktopApp integer not null default 0)"));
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
    QSqlDatabase db = openConnection(DbConnection::Catalogue);
    bool ok = true;
    {
        QSqlQuery entryRow(db);
        entryRow.prepare(QStringLiteral(
            "insert into isoftware (software, id, title, size, cversion, short_desc, score, ratercount, status, "
            "categoryId, recommend, presenter, auditor, verified, totalDownloadedCount, method, isLocalSource) "
            "values (?, ?, ?, 1000, '1.0', ?, 0, 0, 1, 1, 0, 'p', 'a', 1, ?, 1, ?)"));
        QSqlQuery textRow(db);
        textRow.prepare(QStringLiteral("insert into isoftware_text values (?, ?, ?, ?)"));
        for (const Entry &entry : entries) {
            entryRow.addBindValue(entry.software);
            entryRow.addBindValue(qHash(entry.software) % 100000);
            entryRow.addBindValue(entry.title.isEmpty() ? entry.software : entry.title);
            entryRow.addBindValue(entry.synopsis);
            entryRow.addBindValue(entry.downloads);
            entryRow.addBindValue(offlineState == 1 ? 1 : 0);
            ok = ok && entryRow.exec();
            if (entry.names.isEmpty() && entry.keywords.isEmpty() && !entry.desktop)
                continue;
            textRow.addBindValue(entry.software);
            textRow.addBindValue(entry.names);
            textRow.addBindValue(entry.keywords);
            textRow.addBindValue(entry.desktop ? 1 : 0);
            ok = ok && textRow.exec();
        }
        if (!ok)
            qWarning() << entryRow.lastError().text() << textRow.lastError().text();
    }
    closeConnection(db);
    return ok;
}

QString TestStoreSearch::catalogueFile() const
{
    return m_fixture->path(QStringLiteral("softwarecenter2.db"));
}

void TestStoreSearch::buildIndex()
{
    QString error;
    QVERIFY2(SearchIndex::build(catalogueFile(), SearchIndex::indexFileFor(catalogueFile()), &error),
             qPrintable(error));
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
}

void TestStoreSearch::firstEntriesFollowRelevance_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<bool>("useIndex");
    const QList<std::pair<const char *, bool>> ways{{"index", true}, {"scan", false}};
    for (const auto &way : ways) {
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
    const SearchIndex::Path expectedPath = useIndex && keyword.size() >= KeywordPattern::indexRunLength
        ? SearchIndex::Path::Index
        : SearchIndex::Path::Scan;
    for (const QStringList &found : searchAllWays(key)) {
        QVERIFY2(found.mid(0, first.size()) == first, qPrintable(found.join(QLatin1Char(' '))));
        QCOMPARE(SearchIndex::lastSearchPath(), expectedPath);
    }
}

void TestStoreSearch::sortKeyComesBeforeRelevance()
{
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
    QCOMPARE(names(dao.searchSorted(0, "vim", "title", "asc")), (QStringList{"vim", "neovim", "vim-tiny", "vimb"}));
    // No sort: relevance alone (exact, prefix vim-tiny and vimb by table
    // order, inside).
    QCOMPARE(names(dao.searchSorted(0, "vim", QString(), QString())),
             (QStringList{"vim", "vim-tiny", "vimb", "neovim"}));
    ISoftwareModel criteria;
    criteria.keyword = QStringLiteral("vim");
    criteria.sortField = QStringLiteral("totalDownloadedCount");
    criteria.sort = QStringLiteral("desc");
    QCOMPARE(names(dao.searchPage(criteria, 1, 2).data), (QStringList{"vim-tiny", "vim"}));
    QCOMPARE(names(dao.searchPage(criteria, 2, 2).data), (QStringList{"neovim", "vimb"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
}

void TestStoreSearch::browsingPutsDesktopApplicationsFirst()
{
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
    QTest::newRow("double quote") << "say \"hi\"" << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("single quote") << "O'Brien" << QStringList{"O'Brien"} << "\"O'Brien\"";
    QTest::newRow("lone escape at the end") << "abc/" << QStringList{"abc"} << "";
    QTest::newRow("FTS syntax stays text") << "a OR b*" << QStringList{"a OR b*"} << "\"a OR b*\"";
}

void TestStoreSearch::keywordPatternRuns()
{
    QFETCH(QString, escaped);
    const KeywordPattern pattern(escaped);
    QTEST(pattern.literalRuns(), "runs");
    QTEST(pattern.indexQuery(), "indexQuery");
}

void TestStoreSearch::indexGivesTheScansResults()
{
    // Texts with the characters that LIKE and FTS treat specially, letters
    // that only one of them folds, and Chinese.
    const QStringList words{"Firefox", "浏览器", "播放器", "输入法", "办公软件", "100%", "a/b", "x_y", "O'Brien",
                            "say \"hi\"", "ÉCOLE", "école", "straße", "KDE", "gtk-3", "lib", "Python3", "vim",
                            "音乐播放", "媒体", "（全角）", "tab\there", "AND", "OR", "NEAR", "*"};
    QRandomGenerator random(20261213);
    auto phrase = [&](int count) {
        QStringList picked;
        for (int i = 0; i < count; ++i)
            picked << words.at(random.bounded(words.size()));
        return picked.join(random.bounded(3) == 0 ? QString() : QStringLiteral(" "));
    };
    QStringList texts;
    QList<Entry> generated;
    for (int i = 0; i < 300; ++i) {
        Entry entry;
        entry.software = QStringLiteral("pkg%1-%2").arg(i).arg(phrase(1).toLower().left(4));
        entry.title = phrase(1 + random.bounded(3));
        entry.synopsis = phrase(2 + random.bounded(5));
        if (random.bounded(3) == 0) {
            entry.names = phrase(2) + QLatin1Char('\n') + phrase(1);
            entry.keywords = phrase(1) + QLatin1Char('\n') + phrase(1);
            entry.desktop = random.bounded(2) == 0;
        }
        generated << entry;
        texts << entry.software << entry.title << entry.synopsis << entry.names << entry.keywords;
    }
    addEntries(generated);
    buildIndex();
    ISoftwareDao dao;
    int indexed = 0;
    for (int round = 0; round < 400; ++round) {
        const QString text = texts.at(random.bounded(texts.size()));
        if (text.isEmpty())
            continue;
        const int length = 1 + random.bounded(6);
        const int start = random.bounded(qMax(1, text.size() - length + 1));
        QString keyword = text.mid(start, length);
        switch (random.bounded(6)) {
        case 0: keyword = keyword.toUpper(); break;
        case 1: keyword[random.bounded(keyword.size())] = QLatin1Char('_'); break;   // wildcard
        case 2: keyword.insert(random.bounded(keyword.size() + 1), QLatin1Char('%')); break;
        case 3: keyword.insert(random.bounded(keyword.size() + 1), QLatin1Char('/')); break;
        default: break;
        }
        QString key = escaped(keyword);
        if (random.bounded(8) == 0)
            key.insert(random.bounded(key.size() + 1), QLatin1Char('%'));   // a wildcard run
        SearchIndex::setEnabled(true);
        const QList<ISoftwareModel> withIndex = dao.searchByKeyword(key);
        const bool usedIndex = SearchIndex::lastSearchPath() == SearchIndex::Path::Index;
        QCOMPARE(usedIndex, !KeywordPattern(key).indexQuery().isEmpty());
        indexed += usedIndex ? 1 : 0;
        SearchIndex::setEnabled(false);
        const QList<ISoftwareModel> scanned = dao.searchByKeyword(key);
        // The same entries in the same order.
        QVERIFY2(names(withIndex) == names(scanned),
                 qPrintable(QStringLiteral("keyword \"%1\": index %2 entries, scan %3")
                                .arg(keyword).arg(withIndex.size()).arg(scanned.size())));
        ISoftwareModel criteria;
        criteria.keyword = key;
        SearchIndex::setEnabled(true);
        const int countWithIndex = dao.searchPage(criteria, 1, 12).totalCount;
        QCOMPARE(countWithIndex, scanned.size());
    }
    // Most keywords were long enough for the index.
    QVERIFY2(indexed > 150, qPrintable(QString::number(indexed)));
}

void TestStoreSearch::hostileKeywordsLeaveTheIndexAlone()
{
    addEntries({{"quoted", "say \"hi\" now", "NEAR(abc) and col:abc ^abc a OR b*"}, {"plain", "", "abc"}});
    buildIndex();
    const QString indexFile = SearchIndex::indexFileFor(catalogueFile());
    const QDateTime built = QFileInfo(indexFile).lastModified();
    ISoftwareDao dao;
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
    addEntries({{"zebrafinch", "", "birdsong tool"}});
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Stale);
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
    for (int i = 0; i < 400; ++i)
        entries << Entry{QStringLiteral("pkg%1").arg(i), QStringLiteral("Title number %1").arg(i),
                         QStringLiteral("synopsis words %1 browser player editor").arg(i * 7919)};
    entries << Entry{"firefox-esr", "Firefox", "web browser", "", "浏览器", true};
    addEntries(entries);
    buildIndex();
    const QString indexFile = SearchIndex::indexFileFor(catalogueFile());
    QFile file(indexFile);
    const qint64 size = file.size();
    QVERIFY(size > 8192);
    if (damage == QLatin1String("missing")) {
        QVERIFY(file.remove());
    } else {
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("header")) {
            file.write(QByteArray(100, 'x'));
        } else if (damage == QLatin1String("truncate")) {
            file.resize(size / 2);
        } else if (damage == QLatin1String("empty")) {
            file.resize(0);
        } else {
            // Every page after the first filled with noise.
            QRandomGenerator random(7);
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
    const QString mediumCatalogue = m_fixture->path(QStringLiteral("medium #1?/softcenter/softwarecenter2.db"));
    QVERIFY(QFile::copy(catalogueFile(), mediumCatalogue));
    addConnection(DbConnection::Catalogue, mediumCatalogue);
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
    QCOMPARE(names(dao.searchByKeyword("network")), QStringList());
    SearchIndex::waitForBuilds();
    QCOMPARE(SearchIndex::stateOf(mediumCatalogue), SearchIndex::State::Fresh);
    QCOMPARE(names(dao.searchByKeyword("editor")), (QStringList{"medium-editor", "vim-medium"}));
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
    QVERIFY(!QFile::exists(m_fixture->path(QStringLiteral("medium #1?/softcenter/softwarecenter2-search.db"))));

    // Back to the network repository: its own index is still fresh.
    addConnection(DbConnection::Catalogue, catalogueFile());
    offlineState = 0;
    QCOMPARE(SearchIndex::stateOf(catalogueFile()), SearchIndex::State::Fresh);
    QCOMPARE(names(dao.searchByKeyword("network")), QStringList{"network-only"});
    QCOMPARE(SearchIndex::lastSearchPath(), SearchIndex::Path::Index);
    QVERIFY(QFile::exists(ownIndex));
}

QTEST_GUILESS_MAIN(TestStoreSearch)
#include "test_store_search.moc"
