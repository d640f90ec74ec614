// The storefront a newcomer sees, in the real window under Xvfb, on a
// catalogue the catalogue tool writes from a local APT repository's lists
// and DEP-11 files the test makes: the home's second row leads with the
// listed well-known applications and holds no data, -dev or library
// package; pinyin initials find what they name ("llq" browsers, "bfq"
// players, "srf" input methods) before package names that hold the same
// letters by chance; an empty category is not listed. Nothing is installed.
// Root only (the repository's apt-get update); run under the shared dpkg
// lock.

#include "FixtureFiles.h"
#include "LocalAptRepo.h"
#include "PageSession.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QSet>
#include <QWebView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QSize kNarrow(780, 550);
const QSize kWide(1920, 1080);

// Package names of Debian that hold "llq", "bfq" or "srf" by chance.
const QStringList kDecoys{"fullquottel", "golang-github-kballard-go-shellquote-dev", "liblayershellqtinterface-dev",
                          "liblayershellqtinterface5", "libstring-shellquote-perl", "libdbfq-perl",
                          "golang-github-gorilla-csrf-dev", "libwww-csrf-perl", "ruby-ssrf-filter"};

const QString kChromium = QStringLiteral("swctest-sf-chromium");
const QString kFirefox = QStringLiteral("swctest-sf-firefox"); // APT's Chinese synopsis only
const QString kVlc = QStringLiteral("swctest-sf-vlc");
const QString kMpv = QStringLiteral("swctest-sf-mpv");
const QString kFcitx = QStringLiteral("swctest-sf-fcitx");
const QString kIbus = QStringLiteral("swctest-sf-ibus"); // APT's Chinese synopsis only
const QString kGameData = QStringLiteral("swctest-sf-game-data");
const QString kWidgets = QStringLiteral("libswctest-sf-widgets5");
const QString kDescribed = QStringLiteral("swctest-sf-described");
const QString kBare = QStringLiteral("swctest-sf-bare");
const QString kEmptyCategory = QStringLiteral("空的分类");

// The md5 APT gives the test packages' one-line description.
const char kDescriptionMd5[] = "14d6497377938f0ef13dae62a5646c5c";

QByteArray component(const QString &package, const QByteArray &fields)
{
    return "---\nType: desktop-application\nID: org.example." + package.toUtf8() + "\nPackage: " + package.toUtf8()
        + "\n" + fields;
}

bool writeAppStream(const QString &folder)
{
    const QByteArray components =
        "---\nFile: DEP-11\nVersion: '0.16'\nOrigin: swctest\n"
        + component(kChromium, "Name:\n  C: Chromium Web Browser\n  zh_CN: Chromium 网页浏览器\n"
                               "Summary:\n  C: Access the Internet\n  zh_CN: 访问互联网\nCategories:\n- Network\n")
        + component(kVlc, "Name:\n  C: VLC\n  zh_CN: VLC 媒体播放器\nSummary:\n  C: Plays media\n"
                          "Categories:\n- AudioVideo\n")
        + component(kMpv, "Name:\n  C: mpv\nSummary:\n  C: Plays videos\n  zh_CN: 视频播放器\n"
                          "Categories:\n- AudioVideo\n")
        + component(kFcitx, "Name:\n  C: Fcitx 5\nSummary:\n  C: Input Method\n  zh_CN: 输入法\n"
                            "Categories:\n- Utility\n")
        + component(kGameData, "Name:\n  C: Game Data\nSummary:\n  C: data of a game\nCategories:\n- Game\n")
        + component(kWidgets, "Name:\n  C: Widgets\nSummary:\n  C: a library\nCategories:\n- Utility\n")
        + component(kDescribed, "Name:\n  C: Described\n  zh_CN: 描述齐全\nSummary:\n  C: Well described\n"
                                "Description:\n  C: <p>All there is to know.</p>\nCategories:\n- Graphics\n"
                                "Icon:\n  stock: described\n"
                                "Screenshots:\n- default: true\n  source-image:\n    height: 600\n"
                                "    url: described/shot.png\n    width: 800\n")
        + component(kBare, "Name:\n  C: Bare\nSummary:\n  C: Barely described\nCategories:\n- Graphics\n");
    const QByteArray translations =
        "Package: " + kFirefox.toUtf8() + "\nDescription-md5: " + kDescriptionMd5
        + "\nDescription-zh_CN: Mozilla 火狐网络浏览器\n\n"
          "Package: " + kIbus.toUtf8() + "\nDescription-md5: " + kDescriptionMd5
        + "\nDescription-zh_CN: 智能的输入法工具\n";
    const QString prefix = folder + QStringLiteral("/example.org_dists_swctest_main_");
    return FixtureFiles::write(prefix + "dep11_Components-amd64.yml", components)
        && FixtureFiles::run("gzip", {"-nf", prefix + "dep11_Components-amd64.yml"}, folder)
        && FixtureFiles::write(prefix + "i18n_Translation-zh%5fCN", translations);
}

} // namespace

class PagesStorefrontTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void homeLeadsWithListedApplications();
    void pinyinFindsWhatItNames_data();
    void pinyinFindsWhatItNames();
    void emptyCategoryIsNotListed();
    void ratedRowHoldsRatedApplicationsOnly();

private:
    bool showHome();
    // The packages of the cards in a part of the page, in order.
    QStringList cardsIn(const QString &selector) const;

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
    QTemporaryDir m_appStream;
};

void PagesStorefrontTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("runs apt-get update of a local repository: needs root");
    m_repo = std::make_unique<LocalAptRepo>();
    for (const QString &name : kDecoys + QStringList{kChromium, kFirefox, kVlc, kMpv, kFcitx, kIbus, kGameData,
                                                     kWidgets, kDescribed, kBare})
        QVERIFY2(m_repo->addPackage({name}), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File) && m_repo->update(), qPrintable(m_repo->errorString()));
    QVERIFY(writeAppStream(m_appStream.path()));

    m_session = std::make_unique<PageSession>();
    // The deployment's own list of well-known applications (a data and a
    // library package among them, which still never show).
    QVERIFY(FixtureFiles::write(m_session->path() + QStringLiteral("/data/well-known-apps.txt"),
                                "# the deployment's choice\n" + kVlc.toUtf8() + "\n" + kGameData.toUtf8() + "\n"
                                    + kFirefox.toUtf8() + "\n" + kWidgets.toUtf8() + "\n" + kChromium.toUtf8()
                                    + "\nnot-in-the-catalogue\n"));
    QVERIFY2(m_session->writeCatalogue(m_repo->environment(), {"--appstream", m_appStream.path()}),
             qPrintable(m_session->errorString()));
    // A category without entries.
    QVERIFY(FixtureFiles::run("sqlite3",
                              {m_session->path() + QStringLiteral("/softwarecenter3.db"),
                               QStringLiteral("insert into orb_software_category (id, pid, title) values (99, 0, '%1')")
                                   .arg(kEmptyCategory)},
                              m_session->path()));
    QVERIFY2(m_session->openWindow(), qPrintable(m_session->errorString()));
}

void PagesStorefrontTest::cleanupTestCase()
{
    m_session.reset();
    m_repo.reset();
}

bool PagesStorefrontTest::showHome()
{
    PageSession &s = *m_session;
    s.eval("location.href = 'list_apttasks.html'");
    if (!s.waitForPage(QStringLiteral("list_apttasks.html")))
        return false;
    s.eval("location.href = 'home.html'");
    return s.waitForPage(QStringLiteral("home.html")) && s.waitFor("!!window.app && window.app.view === 'home'");
}

QStringList PagesStorefrontTest::cardsIn(const QString &selector) const
{
    return m_session
        ->eval(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('%1 .card.software'),"
                              " function (c) { return c.getAttribute('data-software'); }).join(' ')")
                   .arg(selector))
        .toString()
        .split(QLatin1Char(' '));
}

void PagesStorefrontTest::homeLeadsWithListedApplications()
{
    PageSession &s = *m_session;
    QVERIFY(showHome());
    QVERIFY(s.waitFor("document.querySelectorAll('#desktop-apps .card.software').length > 3"));
    // Nothing is rated: "常用桌面应用", never a "评分最高" of unrated packages.
    QCOMPARE(s.count("#top-rated"), 0);
    QCOMPARE(s.text("#desktop-apps h2"), QStringLiteral("常用桌面应用"));
    const QStringList shown = cardsIn(QStringLiteral("#desktop-apps"));
    const QString all = shown.join(QLatin1Char(' '));
    // The list's applications first, in the list's order.
    QCOMPARE(shown.mid(0, 3), (QStringList{kVlc, kFirefox, kChromium}));
    // Then by how fully AppStream describes them, not by name ("bare"
    // comes before "described" by name).
    QVERIFY2(shown.indexOf(kDescribed) >= 3 && shown.indexOf(kDescribed) < shown.indexOf(kBare), qPrintable(all));
    // Never a data, -dev or library package, listed or not.
    for (const QString &name : shown) {
        QVERIFY2(!name.startsWith(QLatin1String("lib")) && !name.endsWith(QLatin1String("-data"))
                     && !name.endsWith(QLatin1String("-dev")),
                 qPrintable(all));
    }
    QVERIFY2(!shown.contains(kGameData) && !shown.contains(kWidgets), qPrintable(all));
    s.screenshot(QStringLiteral("storefront-home"), kNarrow);
    s.screenshot(QStringLiteral("storefront-home"), kWide);
}

void PagesStorefrontTest::pinyinFindsWhatItNames_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("fragments");
    QTest::newRow("llq: browsers") << "llq" << QStringList{kChromium, kFirefox}
                                   << QStringList{"fullquottel", "golang-github-kballard-go-shellquote-dev",
                                                  "liblayershellqtinterface-dev", "liblayershellqtinterface5",
                                                  "libstring-shellquote-perl"};
    QTest::newRow("bfq: players") << "bfq" << QStringList{kMpv, kVlc} << QStringList{"libdbfq-perl"};
    QTest::newRow("srf: input methods") << "srf" << QStringList{kFcitx, kIbus}
                                        << QStringList{"golang-github-gorilla-csrf-dev", "libwww-csrf-perl",
                                                       "ruby-ssrf-filter"};
}

void PagesStorefrontTest::pinyinFindsWhatItNames()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, named);
    QFETCH(QStringList, fragments);
    PageSession &s = *m_session;
    QVERIFY(showHome());
    // Typed into the home page's box, as a user does (no Enter).
    QVERIFY(s.click(QStringLiteral("#keyword")));
    QTest::keyClicks(s.view(), keyword);
    QVERIFY(s.waitFor(QStringLiteral("window.app.view === 'browse' && window.app.query.q === '%1' "
                                     "&& document.querySelectorAll('#results [data-software]').length > 0")
                          .arg(keyword)));
    const QStringList found = cardsIn(QStringLiteral("#results"));
    const QString all = found.join(QLatin1Char(' '));
    // What the keyword names leads the first page; the names that hold its
    // letters by chance come after.
    QVERIFY2((QSet<QString>(found.begin(), found.begin() + qMin(found.size(), named.size()))
              == QSet<QString>(named.begin(), named.end())),
             qPrintable(all));
    for (const QString &fragment : fragments)
        QVERIFY2(found.indexOf(fragment) >= named.size(), qPrintable(fragment + QStringLiteral(": ") + all));
    if (keyword == QLatin1String("llq")) {
        s.screenshot(QStringLiteral("storefront-llq"), kNarrow);
        s.screenshot(QStringLiteral("storefront-llq"), kWide);
    }
}

void PagesStorefrontTest::emptyCategoryIsNotListed()
{
    PageSession &s = *m_session;
    QVERIFY(showHome());
    // The program lists the empty category with its count 0 ...
    QVERIFY(s.eval(QStringLiteral("QT.listSoftCategories().indexOf('%1') >= 0").arg(kEmptyCategory)).toBool());
    // ... the page does not; every category it lists has entries.
    QVERIFY(s.waitFor("document.querySelectorAll('.side-item.category').length > 1"));
    QVERIFY(s.eval(QStringLiteral("Array.prototype.every.call(document.querySelectorAll('.side-item.category .name'),"
                                  " function (n) { return n.textContent !== '%1'; })")
                       .arg(kEmptyCategory))
                .toBool());
    QVERIFY(s.eval("Array.prototype.every.call(document.querySelectorAll('.side-item.category .count'),"
                   " function (n) { return parseInt(n.textContent, 10) > 0; })")
                .toBool());
}

void PagesStorefrontTest::ratedRowHoldsRatedApplicationsOnly()
{
    PageSession &s = *m_session;
    // Ratings arrive (as a publishing server's catalogue has them); the
    // best rated is a data package, which still never shows.
    QVERIFY(FixtureFiles::run("sqlite3",
                              {m_session->path() + QStringLiteral("/softwarecenter2.db"),
                               QStringLiteral("update isoftware set score = 10, ratercount = 1 where software = '%1';"
                                              "update isoftware set score = 9, ratercount = 2 where software = '%2';"
                                              "update isoftware set score = 8, ratercount = 2 where software = '%3';")
                                   .arg(kGameData, kBare, kMpv)},
                              m_session->path()));
    QVERIFY(showHome());
    QVERIFY(s.waitFor("document.querySelectorAll('#top-rated .card.software').length > 0"));
    QCOMPARE(s.text("#top-rated h2"), QStringLiteral("评分最高"));
    QCOMPARE(s.count("#desktop-apps"), 0);
    // Rated applications only, the best average first (9 / 2 before 8 / 2).
    QCOMPARE(cardsIn(QStringLiteral("#top-rated")), (QStringList{kBare, kMpv}));
}

SWC_XVFB_TEST_MAIN(PagesStorefrontTest, 1920, 1080)
#include "tst_pages_storefront.moc"
