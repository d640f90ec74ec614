// The program in the language of its locale: the real window and pages on a
// catalogue written by the catalogue tool from a local APT repository, the
// real worker and apt-get. One walk through home, search, details, tasks,
// upgrades, removal and the repair banner, run twice by ctest: under
// LANG=en_US.UTF-8 no page and no widget of the window shows Chinese (the
// fixture's catalogue has English texts only), buttons are not cut, and
// each page is photographed at both window sizes; under LANG=zh_CN.UTF-8 the
// same places show the program's Chinese texts as they always were.
// Root only; run under the shared dpkg lock.

#include "LocalAptRepo.h"
#include "PageSession.h"
#include "XvfbDisplay.h"

#include "app/ProgramTranslations.h"
#include "base/UiLanguage.h"
#include "bridge/JSCallQT.h"
#include "tasks/RepairState.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

// Installed from the pages in detailsAndTasks, then offered an upgrade and a removal; the search
// for "swctest-lang" also finds kBroken, which is why two results are expected there.
const QString kApp = QStringLiteral("swctest-lang-app");
// Never installed through apt here; repairBanner unpacks it without configuring it so that dpkg
// --audit reports it.
const QString kBroken = QStringLiteral("swctest-lang-broken");
// Four minutes: the longest waitForTask polls the page for a task's phase before failing.
const int kTaskMs = 240000;
// checkPage resizes to this size and then to kNormal, so every English page is checked and
// photographed at both sizes.
const QSize kSmall(780, 550);
const QSize kNormal(919, 660);
// Matches CJK ideographs, compatibility ideographs, CJK punctuation and full-width forms. The
// curly quotes and middle dot of the English result line fall outside these ranges, so they do not
// count as Chinese.
const QRegularExpression kHan(QStringLiteral("[\\x{3400}-\\x{9fff}\\x{f900}-\\x{faff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));

// Runs dpkg with the given arguments and returns stdout and stderr merged into one text. The exit
// status is not checked, so callers judge the result from the text alone, for example by whether
// --audit names kBroken.
QString runDpkg(const QStringList &arguments)
{
    QProcess dpkg;
    dpkg.setProcessChannelMode(QProcess::MergedChannels);
    dpkg.start(QStringLiteral("dpkg"), arguments);
    dpkg.waitForFinished(120000);
    return QString::fromLocal8Bit(dpkg.readAll());
}

// Everything a user reads on the shown page: the text of the body, the
// title, and the placeholders, tooltips and labels of visible elements.
const char kShownText[] = R"JS((function () {
    var parts = [document.title, document.body.innerText];
    var all = document.querySelectorAll('[placeholder], [title], [aria-label]');
    for (var i = 0; i < all.length; i++) {
        var e = all[i];
        if (!e.offsetWidth && !e.offsetHeight) continue;
        ['placeholder', 'title', 'aria-label'].forEach(function (a) {
            if (e.getAttribute(a)) parts.push(e.getAttribute(a));
        });
    }
    return parts.join('\n');
})())JS";

// Visible buttons and links whose words do not fit in them.
const char kCutControls[] = R"JS((function () {
    var cut = [];
    var all = document.querySelectorAll('.btn, button, .tab, .task-link, .side-item .name, label');
    for (var i = 0; i < all.length; i++) {
        var e = all[i];
        // Catalogue titles may end in an ellipsis; the page's own words may not.
        if (!e.offsetWidth || e.classList.contains('clip') && !e.parentNode.classList.contains('side-item')) continue;
        if (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 2 && e.tagName === 'BUTTON')
            cut.push(e.textContent.trim());
    }
    return cut.join(' | ');
})())JS";

} // namespace

// QtTest runs these private slots in their declared order on one shared window. Each slot relies
// on the state the earlier ones left: the install in detailsAndTasks is what upgrades and removal
// then act on.
class PagesLanguageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void homeAndSearch();
    void detailsAndTasks();
    void upgrades();
    void removal();
    void repairBanner();

private:
    // Any UI language other than Chinese counts as English; initTestCase has already required the
    // locale to be en_US or zh_CN.
    bool english() const { return !UiLanguage::isChinese(); }
    // The text for this run's language.
    QString words(const char *chinese, const char *englishText) const
    {
        // Returns the Chinese or the English text according to english(), so each expected string
        // is written once for both runs.
        return english() ? QString::fromUtf8(englishText) : QString::fromUtf8(chinese);
    }
    // The shown page (and the window's widgets) in the run's language;
    // in English also photographed at both sizes and checked for cut words.
    void checkPage(const QString &name);
    // Lists "objectName: text" entries for Chinese found in visible buttons (their text, menuText
    // property and tooltip), in visible labels and in the window title.
    QStringList chineseWidgetTexts() const;
    // Visible buttons of the window whose words are wider than they are.
    QStringList cutWidgets() const;
    bool waitForTask(const QString &name, const QString &phase);
    // Navigates the page to the details of the named software. It is true only once that page is
    // loaded and its main button exists.
    bool openDetails(const QString &name);

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
    // Installed before the window opens and uninstalled only after the window is destroyed, so
    // every widget is built and destroyed with the same translators in place.
    ProgramTranslations m_translations;
};

void PagesLanguageTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");
    const QString locale = UiLanguage::environmentLocaleName();
    // The failure message prints the locale, so a run under any other LANG says what it got.
    QVERIFY2(locale.startsWith(QLatin1String("en_US")) || locale.startsWith(QLatin1String("zh_CN")), qPrintable(locale));
    // Confirms that UiLanguage reads the same language from the environment, so words() picks the
    // texts this run really shows.
    QCOMPARE(english(), locale.startsWith(QLatin1String("en_US")));

    m_repo = std::make_unique<LocalAptRepo>();
    QVERIFY2(m_repo->addPackage({kApp}) && m_repo->addPackage({kBroken}), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    // Set only after the repository is published and updated, so apt processes started later from
    // this process inherit the local repository's configuration.
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());

    m_session = std::make_unique<PageSession>();
    QVERIFY2(m_session->writeCatalogue(m_repo->environment()), qPrintable(m_session->errorString()));
    // As start-up does, before any widget exists.
    QVERIFY(m_translations.install(m_session->path()));
    // Opened at kNormal; checkPage ends each page at this same size, so later pages start from it.
    QVERIFY2(m_session->openWindow(kNormal), qPrintable(m_session->errorString()));
}

void PagesLanguageTest::cleanupTestCase()
{
    m_session.reset();
    m_translations.uninstall();
    // Finishes configuring the package that repairBanner left unpacked before the packages are
    // purged. It is skipped when initTestCase stopped before creating the repository.
    if (m_repo)
        runDpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    m_repo.reset(); // purges the packages it built
    qunsetenv("APT_CONFIG");
}

QStringList PagesLanguageTest::chineseWidgetTexts() const
{
    QStringList found;
    const auto check = [&](const QString &what, const QString &text) {
        if (kHan.match(text).hasMatch())
            found << what + QStringLiteral(": ") + text;
    };
    for (const QAbstractButton *button : m_session->window()->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        check(button->objectName(), button->text());
        // A button without a menuText property yields an empty string, which never matches.
        check(button->objectName() + QStringLiteral(" menu text"), button->property("menuText").toString());
        check(button->objectName() + QStringLiteral(" tooltip"), button->toolTip());
    }
    for (const QLabel *label : m_session->window()->findChildren<QLabel *>()) {
        if (label->isVisible())
            check(label->objectName(), label->text());
    }
    check(QStringLiteral("window title"), m_session->window()->windowTitle());
    return found;
}

QStringList PagesLanguageTest::cutWidgets() const
{
    QStringList cut;
    for (const QAbstractButton *button : m_session->window()->findChildren<QAbstractButton *>()) {
        QString text = button->text();
        // The '&' only marks a mnemonic and is not drawn, so it must not add to the measured
        // width.
        text.remove(QLatin1Char('&'));
        // Icon-only buttons have no text to cut and are skipped.
        if (!button->isVisible() || text.isEmpty())
            continue;
        // Cut when the text drawn in the button's own font is wider than its contents rectangle.
        // For example, 120 pixels of text in a 100-pixel rectangle fails.
        if (button->fontMetrics().horizontalAdvance(text) > button->contentsRect().width())
            cut << button->objectName() + QStringLiteral(": ") + text;
    }
    return cut;
}

void PagesLanguageTest::checkPage(const QString &name)
{
    PageSession &s = *m_session;
    const QString shown = s.eval(QString::fromUtf8(kShownText)).toString();
    // An empty page would pass both language checks below, so it fails here first.
    QVERIFY2(!shown.trimmed().isEmpty(), qPrintable(name));
    if (!english()) {
        // In Chinese the only check is that some Chinese appears; no sizes, cut words or
        // photographs are checked.
        QVERIFY2(kHan.match(shown).hasMatch(), qPrintable(name + QStringLiteral(": ") + shown));
        return;
    }
    QStringList chinese;
    // Collects only the lines that contain Chinese, so a failure names what is wrong instead of
    // printing the whole page.
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        if (kHan.match(line).hasMatch())
            chinese << line;
    }
    QVERIFY2(chinese.isEmpty(), qPrintable(name + QStringLiteral(" shows Chinese: ") + chinese.join(QStringLiteral(" | "))));
    const QStringList widgets = chineseWidgetTexts();
    QVERIFY2(widgets.isEmpty(), qPrintable(name + QStringLiteral(" window: ") + widgets.join(QStringLiteral(" | "))));
    // kNormal is last, so the window is left at the size it was opened with.
    for (const QSize &size : {kSmall, kNormal}) {
        m_session->window()->resize(size);
        // Lets the page and the widgets lay out again at the new size before anything is measured.
        QTest::qWait(400);
        const QString cut = s.eval(QString::fromUtf8(kCutControls)).toString();
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 at %2x%3 cuts: %4").arg(name).arg(size.width())
                                               .arg(size.height()).arg(cut)));
        const QStringList cutButtons = cutWidgets();
        QVERIFY2(cutButtons.isEmpty(), qPrintable(name + QStringLiteral(" window cuts: ") + cutButtons.join(QStringLiteral(" | "))));
        // Photographs are named language-en-<page>; an empty result fails the page.
        QVERIFY(!s.screenshot(QStringLiteral("language-en-") + name, size).isEmpty());
    }
}

bool PagesLanguageTest::waitForTask(const QString &name, const QString &phase)
{
    return m_session->waitFor(QStringLiteral("(function () { var t = SwcUi.tasks.rows['%1'];"
                                             " return !!t && t.phase === '%2'; })()").arg(name, phase),
                              kTaskMs);
}

bool PagesLanguageTest::openDetails(const QString &name)
{
    // The software name is passed in the query string; the details page reads its subject from
    // there.
    m_session->eval(QStringLiteral("location.href = 'view_software.html?software=%1'").arg(name));
    return m_session->waitForPage(QStringLiteral("view_software.html"))
        && m_session->waitFor(QStringLiteral("document.getElementById('main-button') !== null"));
}

void PagesLanguageTest::homeAndSearch()
{
    PageSession &s = *m_session;
    // The bridge reports "en" or "zh_CN", which must agree with the environment locale.
    QCOMPARE(s.eval("QT.language()").toString(), english() ? QStringLiteral("en") : QStringLiteral("zh_CN"));
    QCOMPARE(s.eval("document.querySelector('.side-item.category .name').textContent").toString(),
             words("全部软件", "All"));
    QCOMPARE(s.text(QStringLiteral("#search-button")).trimmed(), words("搜索", "Search"));
    QCOMPARE(s.window()->findChild<QPushButton *>(QStringLiteral("suoyou"))->property("menuText").toString(),
             words("软件宝库", "Software"));
    // Home holds cards, or says that nothing is featured (this catalogue has
    // no desktop applications): either way its words are checked below.
    QVERIFY(s.waitFor("document.querySelectorAll('.card.software').length > 0"
                      " || document.getElementById('nothing-featured') !== null"));
    checkPage(QStringLiteral("home"));

    // The trailing carriage return submits the search as the Enter key would.
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), QStringLiteral("swctest-lang\r")));
    QVERIFY(s.waitFor("document.getElementById('total-count') !== null"));
    const QString found = s.text(QStringLiteral("#total-count"));
    QCOMPARE(found, QStringLiteral("2"));
    QCOMPARE(s.text(QStringLiteral("#result-line")).simplified(),
             words("搜索“swctest-lang” ，共 %1 个软件， 第 1 / 1 页", "Search for “swctest-lang” · %1 found, page 1 of 1").arg(found));
    checkPage(QStringLiteral("search"));

    // A keyword that nothing in the catalogue contains, to reach the empty-result page.
    QVERIFY(s.typeInto(QStringLiteral("#keyword"), QStringLiteral("zzqxnothing\r")));
    QVERIFY(s.waitFor("document.getElementById('empty-result') !== null"));
    QVERIFY(s.text(QStringLiteral("#empty-result"))
                .contains(words("没有找到与“zzqxnothing”相关的软件", "Nothing found for “zzqxnothing”")));
    checkPage(QStringLiteral("search-empty"));
}

void PagesLanguageTest::detailsAndTasks()
{
    PageSession &s = *m_session;
    QVERIFY(openDetails(kApp));
    QCOMPARE(s.text(QStringLiteral("#main-button")).trimmed(), words("安装", "Install"));
    checkPage(QStringLiteral("details"));

    QVERIFY(s.click(QStringLiteral("#main-button")));
    // The real worker runs apt-get here, hence the long task wait.
    QVERIFY(waitForTask(kApp, QStringLiteral("done")));
    // Waits until the details page has switched its main button to the installed text after the
    // task ends.
    QVERIFY(s.waitFor(QStringLiteral("document.getElementById('main-button').textContent.trim() === '%1'")
                          .arg(words("已安装", "Installed"))));
    checkPage(QStringLiteral("details-installed"));

    s.eval(QStringLiteral("location.href = 'list_apttasks.html'"));
    QVERIFY(s.waitForPage(QStringLiteral("list_apttasks.html")));
    const QString row = QStringLiteral(".task[data-software=\"%1\"]").arg(kApp);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(row)));
    QCOMPARE(s.text(row + QStringLiteral(" .state-text")).trimmed(), words("安装完成", "Installed"));
    QCOMPARE(s.text(QStringLiteral("h1")).trimmed(), words("任务管理", "Tasks"));
    checkPage(QStringLiteral("tasks"));
}

void PagesLanguageTest::upgrades()
{
    PageSession &s = *m_session;
    // Publishes version 2.0 of the installed package and refreshes the lists, so the next check
    // finds an upgrade.
    QVERIFY(m_repo->addPackage({kApp, QStringLiteral("2.0")}) && m_repo->writeIndex() && m_repo->update());
    // The periodic check run on demand; at least one upgradable package must be reported before
    // the upgrade page is opened.
    QVERIFY(s.eval("QT.checkSoftwares()").toInt() >= 1);
    s.window()->findChild<QPushButton *>(QStringLiteral("shengji"))->click();
    QVERIFY(s.waitForPage(QStringLiteral("list_upgradesoftwares.html")));
    const QString row = QStringLiteral(".row[data-software=\"%1\"]").arg(kApp);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .action') !== null").arg(row)));
    QCOMPARE(s.text(row + QStringLiteral(" .action")).trimmed(), words("升级", "Upgrade"));
    // The tab ends in a count; trailing digits are cut off before the label is compared.
    QCOMPARE(s.text(QStringLiteral("#tab-ignored")).trimmed().remove(QRegularExpression(QStringLiteral("\\d+$"))),
             words("已忽略", "Ignored"));
    checkPage(QStringLiteral("upgrades"));
}

void PagesLanguageTest::removal()
{
    PageSession &s = *m_session;
    s.window()->findChild<QPushButton *>(QStringLiteral("xiezai"))->click();
    QVERIFY(s.waitForPage(QStringLiteral("list_removesoftwares.html")));
    QVERIFY(s.waitFor("document.getElementById('installed-count') !== null"));
    // The English expectation is empty, which every text starts with, so only the Chinese run
    // checks this prefix.
    QVERIFY(s.text(QStringLiteral("#counts")).startsWith(words("应用 ", "")));
    QVERIFY(s.typeInto(QStringLiteral("#filter"), kApp + QStringLiteral("\r")));
    const QString row = QStringLiteral(".row[data-software=\"%1\"]").arg(kApp);
    // Waits up to a minute for the row's remove button to become enabled.
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .remove:not([disabled])') !== null").arg(row), 60000));
    QVERIFY(s.click(row + QStringLiteral(" .remove")));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .confirm-remove') !== null").arg(row), 60000));
    QVERIFY(s.text(row + QStringLiteral(" .remove-control")).contains(words("确定卸载？", "Remove it?")));
    checkPage(QStringLiteral("removal-confirm"));
    // Cancels, so the package stays installed for cleanup to purge.
    QVERIFY(s.click(row + QStringLiteral(" .cancel-remove")));
    QVERIFY(LocalAptRepo::isInstalled(kApp));
}

void PagesLanguageTest::repairBanner()
{
    PageSession &s = *m_session;
    // A package left unpacked, as an interrupted dpkg leaves it; the
    // program's audit (as after its periodic check) raises the banner.
    const QString unpack = runDpkg({QStringLiteral("--unpack"), m_repo->debPath(kBroken, QStringLiteral("1.0"))});
    // On failure, the message shows dpkg's unpack output.
    QVERIFY2(runDpkg({QStringLiteral("--audit")}).contains(kBroken), qPrintable(unpack));
    RepairState *repair = s.window()->pageObject()->repairState();
    QVERIFY(repair);
    // Runs the audit at once instead of waiting for the program's periodic check.
    repair->audit();
    // On timeout, the message shows the page body to show what was there instead.
    QVERIFY2(s.waitFor(QStringLiteral("!!document.getElementById('repair-banner')"), 60000),
             qPrintable(s.text(QStringLiteral("body"))));
    QVERIFY(s.text(QStringLiteral("#repair-banner")).contains(words("软件包系统需要修复", "The package system needs repair")));
    // The banner must also name the package that needs repair.
    QVERIFY(s.text(QStringLiteral("#repair-banner")).contains(kBroken));
    QCOMPARE(s.text(QStringLiteral("#repair-button")).trimmed(), words("修复", "Repair"));
    checkPage(QStringLiteral("repair-banner"));
}

SWC_XVFB_TEST_MAIN(PagesLanguageTest, 1920, 1080)
#include "tst_pages_language.moc"
