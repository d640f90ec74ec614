// The storefront at the real program's pages: the main window under Xvfb
// with the real page bridge, a catalogue written from a local APT
// repository's lists (one suite of it labelled as the security archive),
// the real worker and apt-get. The upgrade counter, the upgrade page's tabs
// and list agree after an upgrade, an ignore and a removal; the details page
// tells what an install downloads; security updates come first; an install
// that removes another package asks first and removes exactly what the user
// saw. ctest runs it in Chinese (pages_counts_sizes) and in English
// (pages_counts_sizes_en, whose photographs start with "language-en-").
// Root only; run under the shared dpkg lock.

#include "LocalAptRepo.h"
#include "PageSession.h"
#include "XvfbDisplay.h"

#include "base/UiLanguage.h"
#include "store/SoftwareDao.h"
#include "ui/MainWindow.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

// Upgradable: an ordinary one, one from the security suite, one to ignore
// and one to remove.
const QString kApp = QStringLiteral("swctest-sf-app");
const QString kSecure = QStringLiteral("swctest-sf-secure");
const QString kOther = QStringLiteral("swctest-sf-other");
const QString kDropped = QStringLiteral("swctest-sf-dropped");
// A tool that pulls in a library it needs.
const QString kTool = QStringLiteral("swctest-sf-tool");
const QString kLib = QStringLiteral("swctest-sf-lib");
// Conflicts with an installed ordinary package.
const QString kOld = QStringLiteral("swctest-sf-old");
const QString kRival = QStringLiteral("swctest-sf-rival");
// Conflicts with one installed package, and with one more that is
// installed after the user confirmed.
const QString kOld2 = QStringLiteral("swctest-sf-old2");
const QString kLate = QStringLiteral("swctest-sf-late");
const QString kRival2 = QStringLiteral("swctest-sf-rival2");
const int kTaskMs = 240000;
const QSize kNarrow(780, 550);
const QSize kWide(1920, 1080);

qint16 storedStatus(const QString &name)
{
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

// The page's words in the run's language.
QString words(const char *chinese, const char *english)
{
    return QString::fromUtf8(UiLanguage::isChinese() ? chinese : english);
}

QString shotName(const QString &name)
{
    return UiLanguage::isChinese() ? name : QStringLiteral("language-en-") + name;
}

QString rowOf(const QString &name)
{
    return QStringLiteral(".row[data-software=\"%1\"]").arg(name);
}

} // namespace

class PagesCountsSizesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void securityUpdatesComeFirst();
    void countsAgree_data();
    void countsAgree();
    void detailsTellWhatAnInstallTakes_data();
    void detailsTellWhatAnInstallTakes();
    void previewTakesOnlyPackageNames_data();
    void previewTakesOnlyPackageNames();
    void confirmedInstallRemovesWhatTheUserSaw();
    void aPlanThatGrewAfterTheConfirmationIsRefused();

private:
    void navigate(const QString &url);
    void openUpgradePage();
    void openDetails(const QString &name);
    bool waitForTask(const QString &name, const QString &phase, int timeoutMs = kTaskMs);
    QPushButton *badge() const;
    int badgeCount() const;
    void openConfirmation(const QString &name);

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
};

void PagesCountsSizesTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");

    m_repo = std::make_unique<LocalAptRepo>();
    QList<LocalAptRepo::Package> packages;
    for (const QString &name : {kApp, kSecure, kOther, kDropped}) {
        LocalAptRepo::Package older{name, QStringLiteral("1.0")};
        older.withDesktopEntry = true;
        LocalAptRepo::Package newer = older;
        newer.version = QStringLiteral("1.1");
        newer.payloadBytes = 50 * 1024;
        newer.security = name == kSecure;
        packages << older << newer;
    }
    // dpkg-deb writes no Installed-Size of its own.
    LocalAptRepo::Package lib{kLib};
    lib.payloadBytes = 300 * 1024;
    lib.extraControl = QStringLiteral("Installed-Size: 300");
    LocalAptRepo::Package tool{kTool};
    tool.withDesktopEntry = true;
    tool.payloadBytes = 200 * 1024;
    tool.depends = kLib;
    tool.extraControl = QStringLiteral("Installed-Size: 200");
    LocalAptRepo::Package old{kOld};
    old.extraControl = QStringLiteral("Installed-Size: 64");
    LocalAptRepo::Package rival{kRival};
    rival.withDesktopEntry = true;
    rival.extraControl = QStringLiteral("Conflicts: ") + kOld;
    LocalAptRepo::Package rival2{kRival2};
    rival2.withDesktopEntry = true;
    rival2.extraControl = QStringLiteral("Conflicts: %1, %2").arg(kOld2, kLate);
    packages << lib << tool << old << rival << LocalAptRepo::Package{kOld2}
             << LocalAptRepo::Package{kLate} << rival2;
    for (const LocalAptRepo::Package &package : packages)
        QVERIFY2(m_repo->addPackage(package), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    QString output;
    QStringList install{QStringLiteral("-y"), QStringLiteral("install"), kOld, kOld2};
    for (const QString &name : {kApp, kSecure, kOther, kDropped})
        install << name + QStringLiteral("=1.0");
    QVERIFY2(m_repo->runAptGet(install, &output), qPrintable(output));
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());
    qputenv("SWC_WORKER_LOCK_TIMEOUT", "150");

    m_session = std::make_unique<PageSession>();
    QVERIFY2(m_session->writeCatalogue(m_repo->environment()), qPrintable(m_session->errorString()));
    QVERIFY2(m_session->openWindow(), qPrintable(m_session->errorString()));
    // The store learns the installed packages as the periodic check does.
    m_session->eval(QStringLiteral("QT.checkSoftwares()"));
    m_session->eval(QStringLiteral("QT.upgradeCountShow()"));
    for (const QString &name : {kApp, kSecure, kOther, kDropped})
        QCOMPARE(storedStatus(name), qint16(7));
}

void PagesCountsSizesTest::cleanupTestCase()
{
    m_session.reset();
    m_repo.reset();   // purges the packages it built
    qunsetenv("APT_CONFIG");
}

// The page may be the one shown already: the old document is marked, and
// the new one is waited for.
void PagesCountsSizesTest::navigate(const QString &url)
{
    m_session->eval(QStringLiteral("window.swcOldDocument = true; window.location.href = '%1'").arg(url));
    QVERIFY(m_session->waitFor("!window.swcOldDocument && !!window.app", 15000));
}

void PagesCountsSizesTest::openUpgradePage()
{
    PageSession &s = *m_session;
    navigate(QStringLiteral("list_upgradesoftwares.html"));
    QVERIFY(s.waitForPage(QStringLiteral("list_upgradesoftwares.html")));
    QVERIFY(s.waitFor("window.app.loaded && (document.querySelector('#rows .row') !== null"
                      " || document.getElementById('empty-list') !== null)"));
}

void PagesCountsSizesTest::openDetails(const QString &name)
{
    PageSession &s = *m_session;
    navigate(QStringLiteral("view_software.html?software=%1").arg(name));
    QVERIFY(s.waitForPage(QStringLiteral("view_software.html")));
    QVERIFY(s.waitFor("document.getElementById('details') !== null"));
}

bool PagesCountsSizesTest::waitForTask(const QString &name, const QString &phase, int timeoutMs)
{
    return m_session->waitFor(QStringLiteral("(function () { var t = SwcUi.tasks.rows['%1'];"
                                             " return !!t && t.phase === '%2'; })()").arg(name, phase),
                              timeoutMs);
}

QPushButton *PagesCountsSizesTest::badge() const
{
    return m_session->window()->findChild<QPushButton *>(QStringLiteral("updateCountShowButton"));
}

// The number on the upgrade button; 0 when the badge is hidden.
int PagesCountsSizesTest::badgeCount() const
{
    QPushButton *button = badge();
    return button && button->isVisible() ? button->text().toInt() : 0;
}

void PagesCountsSizesTest::securityUpdatesComeFirst()
{
    PageSession &s = *m_session;
    openUpgradePage();
    QVERIFY(s.waitFor("document.querySelector('.security-mark') !== null"));
    // The security update leads the list and is the only one marked.
    QCOMPARE(s.eval("document.querySelector('#rows .row').dataset.software").toString(), kSecure);
    QCOMPARE(s.count(QStringLiteral(".security-mark")), 1);
    QCOMPARE(s.count(rowOf(kSecure) + QStringLiteral(" .security-mark")), 1);
    QCOMPARE(s.text(rowOf(kSecure) + QStringLiteral(" .security-mark")), words("安全更新", "Security update"));
    // "全部升级" says what it downloads: the four new versions.
    QVERIFY(s.waitFor("document.getElementById('upgrade-all-size') !== null"));
    const QString total = s.text(QStringLiteral("#upgrade-all-size"));
    const QRegularExpressionMatch totalMatch
        = QRegularExpression(words("^全部升级需下载 (\\d+(\\.\\d)?) KB$", "^Upgrade all: download (\\d+(\\.\\d)?) KB$"))
              .match(total);
    QVERIFY2(totalMatch.hasMatch(), qPrintable(total));
    qint64 archives = 0;
    for (const QString &name : {kApp, kOther, kDropped})
        archives += QFileInfo(m_repo->debPath(name, QStringLiteral("1.1"))).size();
    archives += QFileInfo(m_repo->rootPath() + QStringLiteral("/security/%1_1.1_all.deb").arg(kSecure)).size();
    QCOMPARE(qRound(totalMatch.captured(1).toDouble()), qRound(archives / 1024.0));
    s.screenshot(shotName(QStringLiteral("storefront-upgrades")), kNarrow);
    s.screenshot(shotName(QStringLiteral("storefront-upgrades")), kWide);
}

void PagesCountsSizesTest::countsAgree_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("upgradable");
    QTest::addColumn<int>("ignored");

    // Rows run in order and build on each other.
    QTest::newRow("at start") << "none" << 4 << 0;
    QTest::newRow("after an upgrade from the upgrade page") << "upgrade" << 3 << 0;
    QTest::newRow("after an ignore") << "ignore" << 2 << 1;
    QTest::newRow("after taking the ignore back") << "unignore" << 3 << 0;
    QTest::newRow("after a removal") << "remove" << 2 << 0;
    QTest::newRow("after ignoring the rest") << "ignore rest" << 0 << 2;
}

// The badge on the upgrade button, the tabs "可升级" and "已忽略", the list
// and the tray's hint agree within a second of a task's end or an ignore.
void PagesCountsSizesTest::countsAgree()
{
    QFETCH(QString, step);
    QFETCH(int, upgradable);
    QFETCH(int, ignored);
    PageSession &s = *m_session;
    openUpgradePage();

    if (step == QLatin1String("none")) {
        // The first periodic check raised the tray's hint.
        QTRY_VERIFY_WITH_TIMEOUT(m_session->duties().badge->hasUpgrades(), 60000);
    } else if (step == QLatin1String("upgrade")) {
        QVERIFY(s.click(rowOf(kApp) + QStringLiteral(" .action")));
        QVERIFY(waitForTask(kApp, QStringLiteral("done")));
        QCOMPARE(LocalAptRepo::installedVersion(kApp), QStringLiteral("1.1"));
    } else if (step == QLatin1String("ignore")) {
        QVERIFY(s.click(rowOf(kOther) + QStringLiteral(" .ignore")));
    } else if (step == QLatin1String("unignore")) {
        QVERIFY(s.click(QStringLiteral("#tab-ignored")));
        QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .unignore') !== null").arg(rowOf(kOther))));
        QVERIFY(s.click(rowOf(kOther) + QStringLiteral(" .unignore")));
        QVERIFY(s.click(QStringLiteral("#tab-upgradable")));
    } else if (step == QLatin1String("remove")) {
        s.eval(QStringLiteral("QT.removeSoftware('%1', '')").arg(kDropped));
        QVERIFY(waitForTask(kDropped, QStringLiteral("done")));
        QVERIFY(!LocalAptRepo::isInstalled(kDropped));
    } else if (step == QLatin1String("ignore rest")) {
        for (const QString &name : {kSecure, kOther}) {
            QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .ignore') !== null").arg(rowOf(name))));
            QVERIFY(s.click(rowOf(name) + QStringLiteral(" .ignore")));
        }
    }

    // Within a second, with no periodic check in between.
    QTest::qWait(1000);
    QCOMPARE(badgeCount(), upgradable);
    // The tray hints at upgrades only while some wait.
    if (upgradable == 0)
        QVERIFY(!m_session->duties().badge->hasUpgrades());
    QVERIFY(s.waitFor(QStringLiteral("document.getElementById('upgradable-count').textContent.trim() === '%1'")
                          .arg(upgradable), 1000));
    QCOMPARE(s.text(QStringLiteral("#ignored-count")).toInt(), ignored);
    QCOMPARE(s.eval("window.app.pending.length").toInt(), upgradable);
    QCOMPARE(SoftwareDao().countUpgradable(), upgradable);
}

void PagesCountsSizesTest::detailsTellWhatAnInstallTakes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("an install with a dependency")
        << kTool << words("^需下载 (\\d+(\\.\\d)?) KB（含 1 个依赖包），安装后占用 500 KB$",
                         "^Download (\\d+(\\.\\d)?) KB \\(dependencies: 1\\), takes 500 KB once installed$");
    QTest::newRow("an install alone")
        << kLate << words("^需下载 \\d+(\\.\\d)? (B|KB)，安装后占用 \\d+(\\.\\d)? (B|KB)$",
                         "^Download \\d+(\\.\\d)? (B|KB), takes \\d+(\\.\\d)? (B|KB) once installed$");
    // It removes the 64 KB of the package it conflicts with.
    QTest::newRow("an install that frees space")
        << kRival << words("^需下载 \\d+(\\.\\d)? KB，安装后腾出 64 KB$",
                          "^Download \\d+(\\.\\d)? KB, frees 64 KB once installed$");
    QTest::newRow("an installed package") << kOld << words("^已安装，占用 64 KB$", "^Installed, takes 64 KB$");
}

void PagesCountsSizesTest::detailsTellWhatAnInstallTakes()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    PageSession &s = *m_session;
    openDetails(name);
    QVERIFY(s.waitFor(QStringLiteral("(function () { var e = document.getElementById('install-size');"
                                     " return !!e && e.textContent.indexOf('%1') < 0; })()")
                          .arg(words("正在计算", "Working out")),
                      5000));
    const QString text = s.text(QStringLiteral("#install-size"));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    if (name == kTool) {
        // The tool's archive and its library's are both downloaded.
        const qint64 archives = QFileInfo(m_repo->debPath(kTool, QStringLiteral("1.0"))).size()
            + QFileInfo(m_repo->debPath(kLib, QStringLiteral("1.0"))).size();
        QCOMPARE(qRound(match.captured(1).toDouble()), qRound(archives / 1024.0));
        s.screenshot(shotName(QStringLiteral("storefront-details-sizes")), kNarrow);
        s.screenshot(shotName(QStringLiteral("storefront-details-sizes")), kWide);
    }
}

void PagesCountsSizesTest::previewTakesOnlyPackageNames_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << "" << "no package named";
    QTest::newRow("an option") << "-o APT::X=1" << "invalid package name";
    QTest::newRow("a pattern") << "?name(swctest)" << "invalid package name";
    QTest::newRow("a name and a version") << "swctest-sf-tool=1.0" << "invalid package name";
    QTest::newRow("a package APT does not know") << "swctest-sf-nothing" << "unknown package: swctest-sf-nothing";
}

// Only Debian package names reach libapt; an unknown one is said so.
void PagesCountsSizesTest::previewTakesOnlyPackageNames()
{
    QFETCH(QString, names);
    QFETCH(QString, error);
    // A failed answer is given once: it is kept where the test reads it.
    QVERIFY(m_session->waitFor(QStringLiteral("(window.swcAnswer = JSON.parse(QT.previewInstall('%1'))).state"
                                              " !== 'working'").arg(names), 5000));
    QCOMPARE(m_session->eval(QStringLiteral("window.swcAnswer.state")).toString(), QStringLiteral("failed"));
    QCOMPARE(m_session->eval(QStringLiteral("window.swcAnswer.error")).toString(), error);
}

void PagesCountsSizesTest::openConfirmation(const QString &name)
{
    PageSession &s = *m_session;
    openDetails(name);
    QVERIFY(s.waitFor("document.querySelector('#main-button .action, #main-button.action') !== null"));
    QVERIFY(s.click(QStringLiteral("#main-button")));
    QVERIFY(s.waitFor("document.getElementById('install-dialog') !== null"));
}

void PagesCountsSizesTest::confirmedInstallRemovesWhatTheUserSaw()
{
    PageSession &s = *m_session;
    openConfirmation(kRival);
    // In the removal preview's words, naming every package it removes.
    QCOMPARE(s.eval("Array.prototype.map.call(document.querySelectorAll('#install-removals li'),"
                    " function (li) { return li.textContent.trim(); }).join(',')")
                 .toString(),
             kOld);
    QVERIFY(s.text(QStringLiteral("#install-heading")).contains(words("还会卸载另外 1 个软件包", "would also remove other packages (1)")));
    s.screenshot(shotName(QStringLiteral("storefront-confirmation")), kNarrow);
    s.screenshot(shotName(QStringLiteral("storefront-confirmation")), kWide);

    // Cancel: nothing queued, nothing changed.
    QVERIFY(s.click(QStringLiteral("#install-cancel")));
    QVERIFY(s.waitFor("document.getElementById('install-dialog') === null"));
    QTest::qWait(500);
    QCOMPARE(s.eval(QStringLiteral("!!SwcUi.tasks.rows['%1']").arg(kRival)).toBool(), false);
    QVERIFY(LocalAptRepo::isInstalled(kOld));

    // "继续": installs it and removes the package the user saw.
    QVERIFY(s.click(QStringLiteral("#main-button")));
    QVERIFY(s.waitFor("document.getElementById('install-dialog') !== null"));
    QVERIFY(s.click(QStringLiteral("#install-confirm")));
    QVERIFY(waitForTask(kRival, QStringLiteral("done")));
    QVERIFY(LocalAptRepo::isInstalled(kRival));
    QVERIFY(!LocalAptRepo::isInstalled(kOld));
    QVERIFY(LocalAptRepo::isInstalled(kOld2));
    // The removed package's record goes when the window notices dpkg's
    // change (and reloads its page).
    QTRY_COMPARE_WITH_TIMEOUT(storedStatus(kOld), qint16(0), 15000);
    QTest::qWait(1000);
}

void PagesCountsSizesTest::aPlanThatGrewAfterTheConfirmationIsRefused()
{
    PageSession &s = *m_session;
    openConfirmation(kRival2);
    QCOMPARE(s.eval("Array.prototype.map.call(document.querySelectorAll('#install-removals li'),"
                    " function (li) { return li.textContent.trim(); }).join(',')")
                 .toString(),
             kOld2);
    // Between the confirmation and the run, another package that the
    // install would remove arrives.
    QString output;
    QVERIFY2(m_repo->runAptGet({QStringLiteral("-y"), QStringLiteral("install"), kLate}, &output), qPrintable(output));
    QVERIFY(s.click(QStringLiteral("#install-confirm")));
    QVERIFY(waitForTask(kRival2, QStringLiteral("failed")));
    const QString reason = s.eval(QStringLiteral("SwcUi.tasks.rows['%1'].reason").arg(kRival2)).toString();
    QVERIFY2(reason.contains(kLate), qPrintable(reason));
    // Nothing removed, nothing installed.
    QVERIFY(LocalAptRepo::isInstalled(kOld2));
    QVERIFY(LocalAptRepo::isInstalled(kLate));
    QVERIFY(!LocalAptRepo::isInstalled(kRival2));
}

SWC_XVFB_TEST_MAIN(PagesCountsSizesTest, 1920, 1080)
#include "tst_pages_counts_sizes.moc"
