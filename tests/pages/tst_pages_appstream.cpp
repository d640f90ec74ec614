// The pages on a catalogue with AppStream data: the catalogue tool writes
// it from a local APT repository's lists and DEP-11 files the test makes
// (a Chinese name, an icon archive, a hostile name and summary); one of the
// packages is installed for real with its desktop entry. The real window
// under Xvfb shows the Chinese title, the icon and an enabled "打开", lists
// desktop applications on the home page while nothing is rated, shows
// hostile text as text, and finds the browser by the initials of its
// Chinese name as they are typed. Root only; run under the shared dpkg lock.

#include "FixtureFiles.h"
#include "LocalAptRepo.h"
#include "PageSession.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWebView>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kApp = QStringLiteral("swctest-pages-as");
const QString kHostile = QStringLiteral("swctest-pages-as-hostile");
const QString kBrowser = QStringLiteral("swctest-pages-as-browser");
const QString kChineseTitle = QStringLiteral("测试画图");
const QString kHostileName = QStringLiteral("<img src=x onerror=\"window.pwned=1\">");
const QString kHostileSummary = QStringLiteral("<script>window.pwned=2</script>");

// DEP-11 catalogue and icon archive as APT names them.
bool writeAppStream(const QString &folder)
{
    const QByteArray components =
        "---\nFile: DEP-11\nVersion: '0.16'\nOrigin: swctest\n"
        "---\nType: desktop-application\nID: org.example.PagesPaint\nPackage: " + kApp.toUtf8()
        + "\nName:\n  C: Pages Paint\n  zh_CN: " + kChineseTitle.toUtf8()
        + "\nSummary:\n  C: Paints\n  zh_CN: 用来画画\n"
          "Description:\n  zh_CN: <p>第一段。</p><ul><li>一</li><li>二</li></ul>\n"
          "Categories:\n- Graphics\n"
          "DeveloperName:\n  C: Example Developers\n"
          "Icon:\n  cached:\n  - name: " + kApp.toUtf8() + "_paint.png\n    width: 64\n    height: 64\n"
          "---\nType: console-application\nID: org.example.Browser\nPackage: " + kBrowser.toUtf8()
        + "\nName:\n  C: Pages Browser\n  zh_CN: 浏览器\nSummary:\n  C: Browses\nCategories:\n- Network\n"
          "---\nType: desktop-application\nID: org.example.Hostile\nPackage: " + kHostile.toUtf8()
        + "\nName:\n  C: '" + kHostileName.toUtf8() + "'\nSummary:\n  C: '" + kHostileSummary.toUtf8()
        + QByteArray(10 * 1024, 'x') + "'\nCategories:\n- Network\n";
    const QString prefix = folder + QStringLiteral("/example.org_dists_swctest_main_dep11_");
    QTemporaryDir icons;
    return FixtureFiles::write(prefix + "Components-amd64.yml", components)
        && FixtureFiles::run("gzip", {"-nf", prefix + "Components-amd64.yml"}, folder)
        && FixtureFiles::write(icons.filePath(kApp + "_paint.png"), FixtureFiles::png(64, 64, QColor(0, 160, 0)))
        && FixtureFiles::run("tar", {"-czf", prefix + "icons-64x64.tar.gz", kApp + "_paint.png"}, icons.path());
}

} // namespace

class PagesAppStreamTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void detailsShowChineseTitleIconAndOpen();
    void homeListsDesktopApplications();
    void hostileTextStaysText();
    void chineseTitleIsFound();
    void typedInitialsShowTheBrowser();

private:
    bool openDetails(const QString &name);

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
    QTemporaryDir m_appStream;
};

void PagesAppStreamTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs a package with the real apt-get: needs root");
    m_repo = std::make_unique<LocalAptRepo>();
    LocalAptRepo::Package app{kApp};
    app.withDesktopEntry = true; // Exec=/bin/true
    QVERIFY2(m_repo->addPackage(app) && m_repo->addPackage({kHostile}) && m_repo->addPackage({kBrowser}),
             qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File) && m_repo->update(), qPrintable(m_repo->errorString()));
    QString output;
    QVERIFY2(m_repo->runAptGet({"install", "-y", kApp}, &output), qPrintable(output));
    QVERIFY(writeAppStream(m_appStream.path()));
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());

    m_session = std::make_unique<PageSession>();
    // No well-known applications: this machine's installed ones (in the
    // catalogue through dpkg's status) would lead the home's second row.
    QVERIFY(FixtureFiles::write(m_session->path() + QStringLiteral("/data/well-known-apps.txt"), "# none\n"));
    QVERIFY2(m_session->writeCatalogue(m_repo->environment(), {"--appstream", m_appStream.path()}),
             qPrintable(m_session->errorString()));
    QVERIFY2(m_session->openWindow(), qPrintable(m_session->errorString()));
    // The installed record (and its command) as the periodic check makes it.
    QVERIFY(m_session->eval("QT.checkSoftwares()").toInt() >= 0);
}

void PagesAppStreamTest::cleanupTestCase()
{
    m_session.reset();
    m_repo.reset(); // purges the installed package
}

bool PagesAppStreamTest::openDetails(const QString &name)
{
    m_session->eval(QStringLiteral("location.href = 'view_software.html?software=%1'").arg(name));
    return m_session->waitForPage(QStringLiteral("view_software.html"))
        && m_session->waitFor(QStringLiteral("document.getElementById('main-button') !== null"));
}

void PagesAppStreamTest::detailsShowChineseTitleIconAndOpen()
{
    PageSession &s = *m_session;
    QVERIFY(openDetails(kApp));
    QCOMPARE(s.text("#title"), kChineseTitle);
    QCOMPARE(s.text("#short-desc"), QStringLiteral("用来画画"));
    QCOMPARE(s.eval("document.getElementById('long-desc').textContent").toString(),
             QString::fromUtf8("第一段。\n\n• 一\n• 二"));
    QCOMPARE(s.text("#developer"), QStringLiteral("开发者：Example Developers"));
    QCOMPARE(s.text("#category"), QStringLiteral("图形图像"));
    // The archive's icon, not the stock one.
    QVERIFY(s.waitFor("(function () { var i = document.querySelector('#details img.app-icon');"
                      " return i.complete && /\\/icon$/.test(i.src) && i.naturalWidth === 64; })()"));
    // Installed, with a command from its desktop entry: "打开", enabled.
    QVERIFY(s.waitFor("document.querySelector('#main-button').textContent.trim() === '打开'"));
    QVERIFY(!s.eval("document.querySelector('#main-button').disabled").toBool());
}

void PagesAppStreamTest::homeListsDesktopApplications()
{
    PageSession &s = *m_session;
    s.eval("location.href = 'home.html'");
    QVERIFY(s.waitForPage(QStringLiteral("home.html")));
    QVERIFY(s.waitFor("document.querySelector('#desktop-apps') !== null"));
    // Nothing is rated: no top-rated row of libraries.
    QCOMPARE(s.count("#top-rated"), 0);
    QCOMPARE(s.count("#desktop-apps .card.software"), 2);
    QCOMPARE(s.eval(QStringLiteral("document.querySelector('#desktop-apps [data-software=\"%1\"] .title')"
                                   ".textContent").arg(kApp)).toString(),
             kChineseTitle);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('#desktop-apps [data-software=\"%1\"] .btn.action')"
                                     ".textContent.trim() === '打开'").arg(kApp)));
}

void PagesAppStreamTest::hostileTextStaysText()
{
    PageSession &s = *m_session;
    QVERIFY(s.waitFor("document.querySelector('#desktop-apps') !== null"));
    const QString card = QStringLiteral("#desktop-apps [data-software=\"%1\"]").arg(kHostile);
    QCOMPARE(s.eval(QStringLiteral("document.querySelector('%1 .title').textContent").arg(card)).toString(),
             kHostileName);
    const QString summary = s.eval(QStringLiteral("document.querySelector('%1 .summary').textContent").arg(card))
                                .toString();
    QVERIFY(summary.startsWith(kHostileSummary));
    QCOMPARE(summary.size(), 512); // cut by the tool
    QVERIFY(s.eval("typeof window.pwned === 'undefined' && !document.querySelector('img[src=\"x\"]') "
                   "&& document.querySelectorAll('script').length === document.scripts.length")
                .toBool());
    QVERIFY(openDetails(kHostile));
    QCOMPARE(s.text("#title"), kHostileName);
    QVERIFY(s.eval("typeof window.pwned === 'undefined'").toBool());
}

void PagesAppStreamTest::chineseTitleIsFound()
{
    PageSession &s = *m_session;
    s.eval("location.href = 'home.html'");
    QVERIFY(s.waitForPage(QStringLiteral("home.html")));
    // As the window's keyword box hands a keyword to the page (Chinese
    // text cannot be typed as key presses here).
    s.eval(QStringLiteral("searchSoftwares('%1')").arg(kChineseTitle));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('#results [data-software=\"%1\"]') !== null").arg(kApp)));
}

void PagesAppStreamTest::typedInitialsShowTheBrowser()
{
    PageSession &s = *m_session;
    // A fresh home page (the one shown may still be home.html).
    s.eval("location.href = 'list_apttasks.html'");
    QVERIFY(s.waitForPage(QStringLiteral("list_apttasks.html")));
    s.eval("location.href = 'home.html'");
    QVERIFY(s.waitForPage(QStringLiteral("home.html")));
    QVERIFY(s.waitFor("!!window.app && document.getElementById('keyword') !== null"));
    // The answer to "l" comes late: after the one to "llq".
    s.eval("(function () {"
           "  var later = SwcBridge.searchPageLater;"
           "  window.lateAnswers = 0;"
           "  SwcBridge.searchPageLater = function (c, k, sort, dir, page, done, failed) {"
           "    if (k !== 'l') return later.apply(SwcBridge, arguments);"
           "    var found = SwcBridge.searchPage(c, k, sort, dir, page);"
           "    setTimeout(function () { done(found); window.lateAnswers++; }, 1500);"
           "  };"
           "})()");
    const QString firstResult = QStringLiteral(
        "(function () { var c = document.querySelector('#results [data-software]');"
        " return c ? c.getAttribute('data-software') : ''; })()");
    const QString shownKeyword = QStringLiteral(
        "(function () { var k = document.getElementById('shown-keyword'); return k ? k.textContent : ''; })()");
    QVERIFY(s.click(QStringLiteral("#keyword")));
    QTest::keyClicks(s.view(), QStringLiteral("l"));
    QTest::qWait(400); // longer than the pause in typing: "l" is asked
    QTest::keyClicks(s.view(), QStringLiteral("l"));
    QTest::qWait(40);
    QTest::keyClicks(s.view(), QStringLiteral("q"));
    // No Enter: the results for "llq" show, the browser first.
    const QString state = QStringLiteral("JSON.stringify({ box: document.getElementById('keyword').value,"
                                         " shown: %1, first: %2, view: app.view, error: app.error })")
                              .arg(shownKeyword, firstResult);
    QVERIFY2(s.waitFor(QStringLiteral("%1 === 'llq' && %2 === '%3'").arg(shownKeyword, firstResult, kBrowser)),
             qPrintable(s.eval(state).toString()));
    QCOMPARE(s.eval("window.lateAnswers").toInt(), 0);
    QVERIFY(s.waitFor("window.lateAnswers === 1", 5000));
    QTest::qWait(200);
    // The late answer to "l" replaced nothing.
    QCOMPARE(s.eval(shownKeyword).toString(), QStringLiteral("llq"));
    QCOMPARE(s.eval(firstResult).toString(), kBrowser);
    QCOMPARE(s.eval("document.getElementById('keyword').value").toString(), QStringLiteral("llq"));

    // Enter and the button still search at once.
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), QStringLiteral("liu lan qi\r")));
    QVERIFY(s.waitFor(QStringLiteral("%1 === 'liu lan qi' && %2 === '%3'").arg(shownKeyword, firstResult, kBrowser)));
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), QStringLiteral("Pages Paint")));
    QVERIFY(s.click(QStringLiteral("#search-button")));
    QVERIFY(s.waitFor(QStringLiteral("%1 === 'Pages Paint' && %2 === '%3'").arg(shownKeyword, firstResult, kApp)));
}

SWC_XVFB_TEST_MAIN(PagesAppStreamTest, 1920, 1080)
#include "tst_pages_appstream.moc"
