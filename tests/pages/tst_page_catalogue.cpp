// The pages' message catalogues (html/i18n/<language>.js) against each other
// and against the page scripts: every language has every key with the same
// places ({0}, {1}...), every key the pages name exists, every page loads
// the catalogues before its own scripts, and no page or script of the
// source tree holds visible Chinese text of its own (only comments and the
// lines that match the catalogue's Chinese category titles may).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QWebElement>
#include <QUrl>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {

// SWC_SOURCE_DIR is a string macro joined with the literal at compile time, so the scans read the
// source tree.
const QString kHtml = QStringLiteral(SWC_SOURCE_DIR "/program/files/html");
// These are the Unicode ranges of CJK ideographs (with extension A), compatibility ideographs, CJK
// symbols and punctuation, and halfwidth/fullwidth forms. One such character in a checked text
// counts as Chinese.
const QRegularExpression kHan(QStringLiteral("[\\x{3400}-\\x{9fff}\\x{f900}-\\x{faff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
// A line that matches the catalogue's own category titles, never shown.
const QString kDataMark = QStringLiteral("// catalogue data, not shown");

// An unreadable file gives an empty string, not a failure. A page then yields no matches, and a
// catalogue file then defines nothing, which initTestCase reports.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The listing is not recursive: only top-level pages and scripts directly in js/, each sorted by
// name. So js/vendor and the i18n catalogues are never scanned for keys or Chinese text.
QStringList pageFiles()
{
    QStringList files;
    for (const QString &name : QDir(kHtml).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        files << kHtml + QLatin1Char('/') + name;
    for (const QString &name : QDir(kHtml + QStringLiteral("/js")).entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name))
        files << kHtml + QStringLiteral("/js/") + name;
    return files;
}

// Placeholders are collected as a set, so order and repetition do not matter. For example, "{1} of
// {0}" and "{0}/{1}/{0}" both give {0},{1}.
QSet<QString> placesOf(const QString &text)
{
    QSet<QString> places;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\{\\d+\\}")).globalMatch(text);
    while (it.hasNext())
        places.insert(it.next().captured(0));
    return places;
}

// The text of a page or script line that is not a comment.
QString codeOf(const QString &line, bool html, bool &inBlockComment)
{
    QString code = line;
    // In markup, only comments that open and close on one line are removed, and the block-comment
    // state is neither read nor changed.
    if (html) {
        code.remove(QRegularExpression(QStringLiteral("<!--.*?-->")));
        return code;
    }
    if (inBlockComment) {
        const int end = code.indexOf(QLatin1String("*/"));
        if (end < 0)
            return QString();
        code = code.mid(end + 2);
        inBlockComment = false;
    }
    const int block = code.indexOf(QLatin1String("/*"));
    if (block >= 0 && code.indexOf(QLatin1String("*/"), block) < 0) {
        inBlockComment = true;
        code.truncate(block);
    }
    // "//" after a space or at the start begins a comment ("http://" does not).
    const QRegularExpressionMatch comment = QRegularExpression(QStringLiteral("(^|\\s)//")).match(code);
    // The cut starts at the match, which includes the whitespace before "//". Only text before the
    // comment is checked.
    if (comment.hasMatch())
        code.truncate(comment.capturedStart());
    return code;
}

} // namespace

// m_catalogues is filled once in initTestCase and read by the key checks. The other cases read
// files directly.
class PageCatalogueTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyLanguageHasEveryKeyWithTheSamePlaces();
    void everyKeyThePagesNameExists();
    void everyPageLoadsTheCataloguesFirst();
    void noPageOrScriptHoldsTextOfItsOwn();
    void theCheckFindsTextOutsideTheCatalogue();
    void aPageWithoutTheProgramTakesTheLanguageFromItsAddress_data();
    void aPageWithoutTheProgramTakesTheLanguageFromItsAddress();

private:
    // Static, so it can be run both on the real files and on the probe files written in
    // theCheckFindsTextOutsideTheCatalogue.
    static QStringList hanLines(const QString &path);

    // This view is never shown. Its frame serves only as a script engine where the mechanism and
    // the catalogues are evaluated.
    QWebView m_view;
    QMap<QString, QJsonObject> m_catalogues; // language -> key -> text
};

void PageCatalogueTest::initTestCase()
{
    QWebFrame *frame = m_view.page()->mainFrame();
    // Catalogues are read back through SwcI18n.catalogues, so the mechanism script has to be
    // evaluated before any catalogue file.
    frame->evaluateJavaScript(readAll(kHtml + QStringLiteral("/js/swc-i18n.js")));
    const QStringList files = QDir(kHtml + QStringLiteral("/i18n")).entryList({QStringLiteral("*.js")}, QDir::Files);
    QVERIFY(files.contains(QStringLiteral("zh_CN.js")));
    QVERIFY(files.contains(QStringLiteral("en.js")));
    for (const QString &file : files) {
        frame->evaluateJavaScript(readAll(kHtml + QStringLiteral("/i18n/") + file));
        // The file name gives the catalogue name: "zh_CN.js" is looked up as
        // SwcI18n.catalogues['zh_CN']. A file defining another name fails below.
        const QString language = QFileInfo(file).completeBaseName();
        const QString json = frame->evaluateJavaScript(
            QStringLiteral("JSON.stringify(SwcI18n.catalogues['%1'] || null)").arg(language)).toString();
        const QJsonObject table = QJsonDocument::fromJson(json.toUtf8()).object();
        QVERIFY2(!table.isEmpty(), qPrintable(file + QStringLiteral(" defines no catalogue named ") + language));
        m_catalogues.insert(language, table);
    }
}

void PageCatalogueTest::everyLanguageHasEveryKeyWithTheSamePlaces()
{
    // zh_CN is the reference. Each language, zh_CN included, must have exactly its keys: every
    // zh_CN key present, and no key zh_CN lacks.
    const QJsonObject chinese = m_catalogues.value(QStringLiteral("zh_CN"));
    for (auto it = m_catalogues.cbegin(); it != m_catalogues.cend(); ++it) {
        const QJsonObject &table = it.value();
        for (const QString &key : chinese.keys()) {
            QVERIFY2(table.contains(key), qPrintable(it.key() + QStringLiteral(" lacks ") + key));
            const QString text = table.value(key).toString();
            // A text may be blank only where the Chinese text for the same key is blank too.
            QVERIFY2(!text.trimmed().isEmpty() || chinese.value(key).toString().trimmed().isEmpty(),
                     qPrintable(it.key() + QStringLiteral(": empty ") + key));
            // A date format picks among the parts it is given; every other
            // text keeps every value.
            if (!key.startsWith(QLatin1String("date.")))
                QVERIFY2(placesOf(text) == placesOf(chinese.value(key).toString()),
                         qPrintable(it.key() + QStringLiteral(": other places in ") + key));
        }
        // This is the reverse direction: a key only one language has is an error, even if the
        // pages never name it.
        for (const QString &key : table.keys())
            QVERIFY2(chinese.contains(key), qPrintable(it.key() + QStringLiteral(" has a key zh_CN lacks: ") + key));
        // The Chinese check is skipped for zh_CN itself, whose texts are Chinese.
        if (it.key() != QLatin1String("zh_CN")) {
            for (const QString &key : table.keys()) {
                // English texts are English; only the keys of Chinese category
                // titles hold Chinese, as the catalogue data they name.
                if (!key.startsWith(QLatin1String("category.")))
                    QVERIFY2(!kHan.match(table.value(key).toString()).hasMatch(),
                             qPrintable(it.key() + QStringLiteral(": Chinese text in ") + key));
            }
        }
    }
}

void PageCatalogueTest::everyKeyThePagesNameExists()
{
    const QJsonObject chinese = m_catalogues.value(QStringLiteral("zh_CN"));
    // $t('k'), $fmt("k", ...), $parts('k'), SwcI18n.t/fmt/parts("k"), text("k"),
    // format("k", ...), data-i18n="k".
    const QRegularExpression named(QStringLiteral(
        "(?:\\$t|\\$fmt|\\$parts|SwcI18n\\.(?:t|fmt|parts)|\\btext|\\bformat)\\(\\s*\\\\?[\"']([a-zA-Z][\\w.]*)\\\\?[\"']"
        "|data-i18n=\"([\\w.]+)\""));
    // found counts every match, including prefix matches. The closing check of more than 200 keeps
    // a pattern that matches nothing from passing with no checks.
    int found = 0;
    for (const QString &path : pageFiles()) {
        if (path.endsWith(QLatin1String("/swc-i18n.js")))
            continue; // the mechanism itself, whose comments show examples
        QRegularExpressionMatchIterator it = named.globalMatch(readAll(path));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Only one alternative of the pattern matches at a time. Group 1 holds keys from call
            // forms, group 2 keys from data-i18n attributes.
            const QString key = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            ++found;
            // "feedback.kind." + kind: some key of that family.
            if (key.endsWith(QLatin1Char('.'))) {
                // A key ending in '.' is a prefix the script completes at run time. It passes if
                // any zh_CN key starts with it.
                const QStringList keys = chinese.keys();
                QVERIFY2(std::any_of(keys.cbegin(), keys.cend(), [&](const QString &k) { return k.startsWith(key); }),
                         qPrintable(QFileInfo(path).fileName() + QStringLiteral(" names a missing family: ") + key));
                continue;
            }
            QVERIFY2(chinese.contains(key), qPrintable(QFileInfo(path).fileName() + QStringLiteral(" names a missing key: ") + key));
        }
    }
    QVERIFY2(found > 200, qPrintable(QString::number(found)));
}

void PageCatalogueTest::everyPageLoadsTheCataloguesFirst()
{
    // Only top-level pages are checked; scripts have no script tags of their own.
    for (const QString &name : QDir(kHtml).entryList({QStringLiteral("*.html")}, QDir::Files)) {
        const QString page = readAll(kHtml + QLatin1Char('/') + name);
        // Tags are found by their exact text. A tag with other quoting or extra attributes gives
        // -1 and fails as if absent.
        const int i18n = page.indexOf(QLatin1String("<script src=\"js/swc-i18n.js\"></script>"));
        const int chinese = page.indexOf(QLatin1String("<script src=\"i18n/zh_CN.js\"></script>"));
        const int english = page.indexOf(QLatin1String("<script src=\"i18n/en.js\"></script>"));
        // Both catalogues must follow the mechanism script. The order between zh_CN and en is
        // free.
        QVERIFY2(i18n >= 0 && chinese > i18n && english > i18n, qPrintable(name));
        // Every other script of ours comes after them (Vue may come before).
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("<script src=\"(js/[^\"]+)\"")).globalMatch(page);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The mechanism itself and the vendor scripts are exempt. Every other js/ script must
            // start after the later of the two catalogue tags.
            if (m.captured(1) == QLatin1String("js/swc-i18n.js") || m.captured(1).startsWith(QLatin1String("js/vendor/")))
                continue;
            QVERIFY2(m.capturedStart() > qMax(chinese, english), qPrintable(name + QStringLiteral(": ") + m.captured(1)));
        }
    }
}

// Results read "file:line: text", with 1-based line numbers. inBlockComment carries an open block
// comment from one line to the next.
QStringList PageCatalogueTest::hanLines(const QString &path)
{
    const bool html = path.endsWith(QLatin1String(".html"));
    bool inBlockComment = false;
    QStringList found;
    const QStringList lines = readAll(path).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // A marked line is skipped before codeOf runs, so it cannot open or close a block comment
        // for the lines after it.
        if (line.trimmed().endsWith(kDataMark))
            continue;
        if (kHan.match(codeOf(line, html, inBlockComment)).hasMatch())
            found << QStringLiteral("%1:%2: %3").arg(QFileInfo(path).fileName()).arg(i + 1).arg(line.trimmed());
    }
    return found;
}

void PageCatalogueTest::noPageOrScriptHoldsTextOfItsOwn()
{
    const QStringList files = pageFiles();
    // More than 15 files guards against a wrong path or empty listing passing with nothing
    // scanned.
    QVERIFY(files.size() > 15);
    QStringList found;
    for (const QString &path : files)
        found << hanLines(path);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void PageCatalogueTest::theCheckFindsTextOutsideTheCatalogue()
{
    // The scan itself: text in code, in markup and after a URL is found;
    // comments and marked data lines are not.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("probe.js"));
    const QString page = dir.filePath(QStringLiteral("probe.html"));
    QFile js(script);
    QVERIFY(js.open(QIODevice::WriteOnly));
    js.write(u8"var a = \"\u5b89\u88c5\"; // \u6ce8\u91ca\n"
             u8"// \u6ce8\u91ca only\n"
             u8"var u = \"http://x\" + \"\u5b89\u88c5\";\n"
             u8"/* \u6ce8\n \u91ca */ var b = 1;\n"
             u8"[\"\u5168\u90e8\", \"all\"] // catalogue data, not shown\n");
    js.close();
    QFile html(page);
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(u8"<!-- \u6ce8\u91ca -->\n<button>\u5b89\u88c5</button>\n");
    html.close();
    const QStringList inScript = hanLines(script);
    QCOMPARE(inScript.size(), 2);
    QVERIFY(inScript.at(0).startsWith(QLatin1String("probe.js:1:")));
    QVERIFY(inScript.at(1).startsWith(QLatin1String("probe.js:3:")));
    const QStringList inPage = hanLines(page);
    QCOMPARE(inPage.size(), 1);
    QVERIFY(inPage.at(0).startsWith(QLatin1String("probe.html:2:")));
}

void PageCatalogueTest::aPageWithoutTheProgramTakesTheLanguageFromItsAddress_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("heading");
    QTest::newRow("English") << "lang=en" << "Change log";
    QTest::newRow("Chinese") << "lang=zh_CN" << "更新日志";
    QTest::newRow("none: Chinese") << "" << "更新日志";
    // A missing or unknown lang value falls back to the Chinese texts, as the rows show.
    QTest::newRow("unknown: Chinese") << "lang=xx" << "更新日志";
}

void PageCatalogueTest::aPageWithoutTheProgramTakesTheLanguageFromItsAddress()
{
    // The change log's view has no page object (ui/updateLogDialog).
    QFETCH(QString, query);
    QFETCH(QString, heading);
    QWebView view;
    QSignalSpy loaded(&view, &QWebView::loadFinished);
    // This view loads from SWC_PROGRAM_DIR, not kHtml. It has no page object, so the language can
    // only come from the query.
    QUrl url = QUrl::fromLocalFile(QStringLiteral(SWC_PROGRAM_DIR "/html/log.html"));
    url.setQuery(query);
    view.load(url);
    QVERIFY(loaded.wait(10000));
    QWebFrame *frame = view.page()->mainFrame();
    QCOMPARE(frame->findFirstElement(QStringLiteral("h1")).toPlainText(), heading);
    const QString body = frame->evaluateJavaScript(QStringLiteral("document.title + '\\n' + document.body.innerText")).toString();
    // The English page must hold no Chinese anywhere in its title or body text, and each Chinese
    // variant must hold some.
    QCOMPARE(kHan.match(body).hasMatch(), heading != QLatin1String("Change log"));
}

QTEST_MAIN(PageCatalogueTest)
#include "tst_page_catalogue.moc"
