// A user at the real program's pages: the main window under Xvfb with the
// real page bridge, a catalogue written by the catalogue tool from a local
// APT repository's lists (and this machine's installed packages), the real
// worker and apt-get. Every step goes through the page as a user would
// (typing, clicking) and is checked in the page and in the stores.
// Root only; run under the shared dpkg lock.

#include "LocalAptRepo.h"
#include "PageSession.h"
#include "XvfbDisplay.h"

#include "store/DbConnection.h"
#include "store/SoftwareDao.h"
#include "ui/MainWindow.h"
#include "tasks/TerminalPkgActionMonitor.h"
#include "ui/QMyEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWebView>

#include <memory>
#include <unistd.h>

namespace {

const QString kBig = QStringLiteral("swctest-pages-big");
const QString kSmall = QStringLiteral("swctest-pages-small");
const int kTaskMs = 240000;
const QSize kNarrow(780, 550);
const QSize kWide(1920, 1080);
const QString kHostileTitle = QStringLiteral("<img src=x onerror=\"window.pwned=1\">'\"&lt;");

qint16 storedStatus(const QString &name)
{
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

// Runs one statement on a database file of the program directory, beside
// the program's own connections; the first column of the first row, or the
// number of rows changed when there is none.
QVariant sqlValue(const QString &file, const QString &sql, const QVariantList &values)
{
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pages-test"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (query.exec())
                result = query.next() ? query.value(0) : QVariant(query.numRowsAffected());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pages-test"));
    return result;
}

bool searchLogged(const QString &dir, const QString &keyword)
{
    return sqlValue(dir + QStringLiteral("/data/searchlog.db"),
                    QStringLiteral("select count(*) from orb_searchlog where keyword = ?"), {keyword}).toInt() == 1;
}

// Offline comments waiting for upload with the given text.
int offlineComments(const QString &dir, const QString &text)
{
    return sqlValue(dir + QStringLiteral("/data/offlineappcomment.db"),
                    QStringLiteral("select count(*) from offlineappcomment where commentcontent = ?"), {text})
        .toInt();
}

// Gives a catalogue entry a hostile title and a description of one very
// long word, written into the catalogue file before the program reads it.
bool makeHostile(const QString &dir, const QString &software)
{
    return sqlValue(dir + QStringLiteral("/softwarecenter2.db"),
                    QStringLiteral("update isoftware set title = ?, short_desc = ? where software = ?"),
                    {kHostileTitle, QString(400, QLatin1Char('x')), software}).toInt() == 1;
}

} // namespace

class PagesUserTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void homeShowsCategoriesAndRows();
    void typedKeywordPagesAndSorts();
    void headerSearchAndEmptyResult();
    void installWithPauseResumeCancel();
    void upgradeFromTheUpgradePage();
    void removeFromTheRemovalPage();

private:
    bool waitForTask(const QString &name, const QString &phase, int timeoutMs = kTaskMs);
    QString mainButton() const;
    // The kinds of control that focus visits in that many Tab presses
    // from the page's keyword box.
    QSet<QString> tabThrough(int presses) const;
    bool openDetails(const QString &name);

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
};

void PagesUserTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");

    m_repo = std::make_unique<LocalAptRepo>();
    LocalAptRepo::Package big{kBig};
    big.payloadBytes = 6 * 1024 * 1024;
    LocalAptRepo::Package small{kSmall};
    small.withDesktopEntry = true;
    QVERIFY2(m_repo->addPackage(big) && m_repo->addPackage(small), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::SlowHttp, 256 * 1024), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    // The worker inherits the program's environment: apt sees only the
    // test repository.
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());
    qputenv("SWC_WORKER_LOCK_TIMEOUT", "150");

    m_session = std::make_unique<PageSession>();
    QVERIFY2(m_session->writeCatalogue(m_repo->environment()), qPrintable(m_session->errorString()));
    QVERIFY(makeHostile(m_session->path(), kSmall));
    QVERIFY2(m_session->openWindow(), qPrintable(m_session->errorString()));
}

void PagesUserTest::cleanupTestCase()
{
    m_session.reset();
    m_repo.reset();   // purges the packages it built
    qunsetenv("APT_CONFIG");
    if (geteuid() == 0) {
        QVERIFY(!LocalAptRepo::isInstalled(kBig));
        QVERIFY(!LocalAptRepo::isInstalled(kSmall));
    }
}

bool PagesUserTest::waitForTask(const QString &name, const QString &phase, int timeoutMs)
{
    return m_session->waitFor(QStringLiteral("(function () { var t = SwcUi.tasks.rows['%1'];"
                                             " return !!t && t.phase === '%2'; })()").arg(name, phase),
                              timeoutMs);
}

QSet<QString> PagesUserTest::tabThrough(int presses) const
{
    const QString kind = QStringLiteral(
        "(function (e) { if (e.id) return '#' + e.id;"
        " if (e.closest('.pager')) return 'pager';"
        " if (e.closest('.sort')) return 'sort';"
        " if (e.closest('.side')) return 'category';"
        " if (e.closest('.card') && e.classList.contains('title')) return 'card title';"
        " if (e.closest('.card') && e.classList.contains('action')) return 'card button';"
        " return e.tagName; })(document.activeElement)");
    QSet<QString> reached;
    m_session->click(QStringLiteral("#keyword"));
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(m_session->view(), Qt::Key_Tab);
        reached.insert(m_session->eval(kind).toString());
    }
    return reached;
}

QString PagesUserTest::mainButton() const
{
    return m_session->text(QStringLiteral("#main-button"));
}

bool PagesUserTest::openDetails(const QString &name)
{
    m_session->eval(QStringLiteral("location.href = 'view_software.html?software=%1'").arg(name));
    return m_session->waitForPage(QStringLiteral("view_software.html"))
        && m_session->waitFor(QStringLiteral("document.getElementById('main-button') !== null"));
}

void PagesUserTest::homeShowsCategoriesAndRows()
{
    PageSession &s = *m_session;
    // "全部软件" first, then the tool's categories, each with a count.
    QCOMPARE(s.eval("document.querySelector('.side-item.category .name').textContent").toString(),
             QStringLiteral("全部软件"));
    const int total = s.eval("parseInt(document.querySelector('.side-item.category .count').textContent)").toInt();
    QVERIFY(total > 100);
    // Nothing is rated: never a "评分最高" of unrated packages; the second
    // row, when this machine's packages hold listed applications, has no
    // data, -dev or library package.
    QVERIFY(s.waitFor("!!window.app && window.app.view === 'home' && !window.app.loading"));
    QCOMPARE(s.count(QStringLiteral("#top-rated")), 0);
    const QString shown = s.eval("Array.prototype.map.call(document.querySelectorAll('#desktop-apps .card.software'),"
                                 " function (c) { return c.getAttribute('data-software'); }).join(' ')")
                              .toString();
    QVERIFY2(!QRegularExpression(QStringLiteral("(^| )lib|-(data|dev|doc|dbg|common|l10n)( |$)")).match(shown).hasMatch(),
             qPrintable(shown));
    // Without either row the page says where to go instead of staying blank.
    const bool rows = s.count(QStringLiteral("#recommended")) + s.count(QStringLiteral("#desktop-apps")) > 0;
    QCOMPARE(s.count(QStringLiteral("#nothing-featured")), rows ? 0 : 1);
    QVERIFY(s.eval("document.querySelector('.state.error') === null").toBool());
    s.screenshot(QStringLiteral("pages-home"), kNarrow);
    s.screenshot(QStringLiteral("pages-home"), kWide);

    // Browsing "all" shows one page of 12, never the whole catalogue.
    QVERIFY(s.click(QStringLiteral(".side-item.category")));
    QVERIFY(s.waitFor("document.querySelectorAll('#results .card.software').length === 12"));
    QCOMPARE(s.text(QStringLiteral("#total-count")).toInt(), total);
    QVERIFY(s.count(QStringLiteral(".card.software")) <= 12);
}

void PagesUserTest::typedKeywordPagesAndSorts()
{
    PageSession &s = *m_session;
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), QStringLiteral("lib\r")));
    QVERIFY(s.waitFor("document.getElementById('shown-keyword') !== null"));
    QCOMPARE(s.text(QStringLiteral("#shown-keyword")), QStringLiteral("lib"));
    QVERIFY(s.waitFor("document.querySelectorAll('#results .card.software').length === 12"));
    QVERIFY(s.text(QStringLiteral("#total-count")).toInt() > 24);
    const QString firstOnPage1 = s.eval("document.querySelector('#results .card.software').getAttribute('data-software')").toString();

    QVERIFY(s.click(QStringLiteral(".pager .next")));
    QVERIFY(s.waitFor("document.querySelector('.pager .current').textContent.trim() === '2'"));
    const QString firstOnPage2 = s.eval("document.querySelector('#results .card.software').getAttribute('data-software')").toString();
    QVERIFY(!firstOnPage2.isEmpty());
    QVERIFY(firstOnPage2 != firstOnPage1);
    QVERIFY(s.text(QStringLiteral("#result-line")).contains(QStringLiteral("第 2 /")));
    s.screenshot(QStringLiteral("pages-search-page2"), kNarrow);
    s.screenshot(QStringLiteral("pages-search-page2"), kWide);

    // Sort by name: back to page 1, titles ascending; again: descending.
    QVERIFY(s.click(QStringLiteral(".sort [data-sort=name]")));
    QVERIFY(s.waitFor("document.querySelector('.pager .current').textContent.trim() === '1'"));
    const QString titles = QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('#results .card.software .title'),"
        " function (e) { return e.textContent.trim(); })");
    const QString ascending = titles + QStringLiteral(".every(function (t, i, a) { return i === 0 || a[i - 1] <= t; })");
    const QString descending = titles + QStringLiteral(".every(function (t, i, a) { return i === 0 || a[i - 1] >= t; })");
    QVERIFY(s.waitFor(ascending));
    QVERIFY(!s.eval(descending).toBool());
    QVERIFY(s.click(QStringLiteral(".sort [data-sort=name]")));
    QVERIFY(s.waitFor(descending));
    QVERIFY(s.eval("location.hash").toString().contains(QStringLiteral("desc")));
    QVERIFY(!searchLogged(s.path(), QStringLiteral("lib")));

    // The keyboard reaches every kind of control on the results page
    // (disabled buttons, such as "已安装", are rightly skipped).
    const QSet<QString> reached = tabThrough(120);
    for (const char *control : {"#search-button", "sort", "card title", "pager", "category"})
        QVERIFY2(reached.contains(QLatin1String(control)), control);
}

void PagesUserTest::headerSearchAndEmptyResult()
{
    PageSession &s = *m_session;
    // The window's own keyword box calls searchSoftwares in the page.
    auto *box = s.window()->findChild<QMyEdit *>(QStringLiteral("keyword"));
    QVERIFY(box);
    box->setText(kBig);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('#results .card.software[data-software=\"%1\"]') !== null")
                          .arg(kBig)));
    QCOMPARE(s.text(QStringLiteral("#total-count")).toInt(), 1);
    QVERIFY(tabThrough(40).contains(QStringLiteral("card button")));

    const QString nothing = QStringLiteral("zzqxnothing");
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), nothing + QStringLiteral("\r")));
    QVERIFY(s.waitFor("document.getElementById('empty-result') !== null"));
    QVERIFY(s.text(QStringLiteral("#empty-result")).contains(QStringLiteral("没有找到与“zzqxnothing”相关的软件")));
    QVERIFY(s.count(QStringLiteral("#empty-result #browse-all")) == 1);
    QVERIFY(searchLogged(s.path(), nothing));
}

void PagesUserTest::installWithPauseResumeCancel()
{
    PageSession &s = *m_session;
    // From the results to the details page.
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), kBig + QStringLiteral("\r")));
    const QString card = QStringLiteral("#results .card.software[data-software=\"%1\"]").arg(kBig);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(card)));
    QVERIFY(s.click(card + QStringLiteral(" .title")));
    QVERIFY(s.waitForPage(QStringLiteral("view_software.html")));
    QVERIFY(s.waitFor("document.getElementById('main-button') !== null"));
    QCOMPARE(s.text(QStringLiteral("#title")), kBig);
    QCOMPARE(mainButton(), QStringLiteral("安装"));
    QVERIFY(!s.text(QStringLiteral("#version")).isEmpty());

    // Install: the button follows the task, the bar shows bytes and speed.
    QVERIFY(s.click(QStringLiteral("#main-button")));
    QVERIFY(s.waitFor("document.getElementById('main-progress') !== null", 30000));
    QCOMPARE(mainButton(), QStringLiteral("安装中"));
    QCOMPARE(storedStatus(kBig), qint16(2));
    QVERIFY(s.waitFor("(function () { var e = document.querySelector('#main-progress .transfer');"
                      " return !!e && / MB$/.test(e.textContent) && parseFloat(e.textContent) > 0; })()",
                      60000));
    QVERIFY(s.waitFor("document.querySelector('#main-progress .speed') !== null", 30000));
    s.screenshot(QStringLiteral("pages-details"), kNarrow);
    s.screenshot(QStringLiteral("pages-details"), kWide);

    // Pause: the download stops, the button offers to go on.
    QVERIFY(s.waitFor("document.getElementById('pause-button') !== null", 30000));
    QVERIFY(s.click(QStringLiteral("#pause-button")));
    QVERIFY(waitForTask(kBig, QStringLiteral("paused"), 60000));
    QVERIFY(s.waitFor("document.getElementById('main-button').textContent.trim() === '继续'"));
    QVERIFY(!LocalAptRepo::isInstalled(kBig));

    // Resume from the same button.
    QVERIFY(s.click(QStringLiteral("#main-button")));
    QVERIFY(waitForTask(kBig, QStringLiteral("running"), 60000));
    QVERIFY(s.waitFor("document.querySelector('#main-progress .speed') !== null", 60000));

    // The task page shows it mid-download, with the same controls.
    QVERIFY(s.click(QStringLiteral("#all-tasks")));
    QVERIFY(s.waitForPage(QStringLiteral("list_apttasks.html")));
    const QString row = QStringLiteral(".task[data-software=\"%1\"]").arg(kBig);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .transfer') !== null").arg(row), 30000));
    QVERIFY(s.count(row + QStringLiteral(" .pause")) == 1);
    s.screenshot(QStringLiteral("pages-tasks"), kNarrow);
    s.screenshot(QStringLiteral("pages-tasks"), kWide);

    // Cancel from the task page: the row says so, the store forgets it.
    QVERIFY(s.click(row + QStringLiteral(" .cancel")));
    QVERIFY(waitForTask(kBig, QStringLiteral("cancelled"), 60000));
    QVERIFY(s.text(row + QStringLiteral(" .state-text")).contains(QStringLiteral("已取消")));
    QTRY_COMPARE_WITH_TIMEOUT(storedStatus(kBig), qint16(0), 10000);
    QVERIFY(!LocalAptRepo::isInstalled(kBig));

    // Install again, to the end.
    QVERIFY(openDetails(kBig));
    QVERIFY(s.waitFor("document.getElementById('main-button').textContent.trim() === '安装'"));
    QVERIFY(s.click(QStringLiteral("#main-button")));
    QVERIFY(waitForTask(kBig, QStringLiteral("done")));
    QVERIFY(s.waitFor("document.getElementById('main-button').textContent.trim() === '已安装'"));
    QVERIFY(s.waitFor("document.querySelector('#remove-area .remove') !== null"));
    QCOMPARE(storedStatus(kBig), qint16(3));
    QVERIFY(LocalAptRepo::isInstalled(kBig));
}

void PagesUserTest::upgradeFromTheUpgradePage()
{
    PageSession &s = *m_session;
    QVERIFY2(m_repo->runAptGet({QStringLiteral("install"), QStringLiteral("-y"), kSmall}), "apt-get install");
    // An install from outside the program: the window's terminal monitor
    // records it and reloads the shown page; let that happen first.
    QTRY_VERIFY_WITH_TIMEOUT(s.window()->terminalMonitor()->installedPackages().contains(kSmall), 30000);
    QTest::qWait(500);
    QVERIFY(s.waitFor("document.readyState === 'complete'"));
    LocalAptRepo::Package newer{kSmall, QStringLiteral("2.0")};
    newer.withDesktopEntry = true;
    QVERIFY(m_repo->addPackage(newer) && m_repo->writeIndex() && m_repo->update());
    // The periodic check finds the new version.
    QVERIFY(s.eval("QT.checkSoftwares()").toInt() >= 1);
    QCOMPARE(storedStatus(kSmall), qint16(7));

    s.window()->findChild<QPushButton *>(QStringLiteral("shengji"))->click();
    QVERIFY(s.waitForPage(QStringLiteral("list_upgradesoftwares.html")));
    const QString row = QStringLiteral(".row[data-software=\"%1\"]").arg(kSmall);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(row)));
    QVERIFY(s.text(row + QStringLiteral(" .version-change")).contains(QStringLiteral("2.0")));
    // The catalogue's hostile title is text, never markup.
    QCOMPARE(s.text(row + QStringLiteral(" .title")), kHostileTitle);
    QCOMPARE(s.count(QStringLiteral("#rows img:not(.app-icon)")), 0);
    QVERIFY(s.eval("window.pwned === undefined").toBool());
    s.screenshot(QStringLiteral("pages-upgrades"), kNarrow);
    s.screenshot(QStringLiteral("pages-upgrades"), kWide);

    // Ignore, see it under the ignored tab with its count, take it back.
    const int ignoredBefore = s.text(QStringLiteral("#ignored-count")).toInt();
    QVERIFY(s.click(row + QStringLiteral(" .ignore")));
    QVERIFY(s.waitFor(QStringLiteral("document.getElementById('ignored-count').textContent.trim() === '%1'")
                          .arg(ignoredBefore + 1)));
    QCOMPARE(SoftwareDao().findByPackageName(kSmall).ignored, qint16(1));
    QVERIFY(s.click(QStringLiteral("#tab-ignored")));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .unignore') !== null").arg(row)));
    QVERIFY(s.click(row + QStringLiteral(" .unignore")));
    QVERIFY(s.waitFor(QStringLiteral("document.getElementById('ignored-count').textContent.trim() === '%1'")
                          .arg(ignoredBefore)));
    QCOMPARE(SoftwareDao().findByPackageName(kSmall).ignored, qint16(0));
    QVERIFY(s.click(QStringLiteral("#tab-upgradable")));

    // Upgrade it: the row leaves the list when the task is done.
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .action') !== null").arg(row)));
    QVERIFY(s.click(row + QStringLiteral(" .action")));
    QVERIFY(waitForTask(kSmall, QStringLiteral("done")));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') === null").arg(row)));
    QCOMPARE(LocalAptRepo::installedVersion(kSmall), QStringLiteral("2.0"));
    QCOMPARE(storedStatus(kSmall), qint16(9));

    // Its details: the hostile title as text, a 400-letter word wrapped.
    QVERIFY(openDetails(kSmall));
    QCOMPARE(s.text(QStringLiteral("#title")), kHostileTitle);
    QVERIFY(s.eval("window.pwned === undefined").toBool());
    QVERIFY(s.eval("document.documentElement.scrollWidth <= window.innerWidth").toBool());
    QVERIFY(s.eval("document.getElementById('main-button').getBoundingClientRect().right <= window.innerWidth").toBool());

    // Score it: four stars and a comment, kept for upload; once a day.
    QVERIFY(s.click(QStringLiteral("#scoring .star:nth-of-type(4)")));
    QVERIFY(s.typeInto(QStringLiteral("#comment"), QStringLiteral("works well")));
    QVERIFY(s.click(QStringLiteral("#submit-score")));
    QVERIFY(s.waitFor("document.getElementById('score-done') !== null"));
    QCOMPARE(offlineComments(s.path(), QStringLiteral("works well")), 1);
    QVERIFY(s.eval(QStringLiteral("QT.checkScorestatus('%1')").arg(kSmall)).toBool());
    QVERIFY(openDetails(kSmall));
    QVERIFY(s.waitFor("document.getElementById('score-done') !== null"));
    QCOMPARE(s.count(QStringLiteral("#submit-score")), 0);
}

void PagesUserTest::removeFromTheRemovalPage()
{
    PageSession &s = *m_session;
    s.window()->findChild<QPushButton *>(QStringLiteral("xiezai"))->click();
    QVERIFY(s.waitForPage(QStringLiteral("list_removesoftwares.html")));
    QVERIFY(s.waitFor("document.getElementById('installed-count') !== null"));
    QVERIFY(s.typeInto(QStringLiteral("#filter"), QStringLiteral("swctest-pages\r")));
    const QString row = QStringLiteral(".row[data-software=\"%1\"]").arg(kBig);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(row)));
    QVERIFY(s.waitFor("document.querySelectorAll('#rows .row').length === 2"));

    QVERIFY(s.click(row + QStringLiteral(" .remove")));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .confirm-remove') !== null").arg(row)));
    QVERIFY(s.click(row + QStringLiteral(" .confirm-remove")));
    QVERIFY(waitForTask(kBig, QStringLiteral("done")));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') === null").arg(row)));
    QCOMPARE(storedStatus(kBig), qint16(0));
    QVERIFY(!LocalAptRepo::isInstalled(kBig));
}

SWC_XVFB_TEST_MAIN(PagesUserTest, 1920, 1080)
#include "tst_pages_user.moc"
