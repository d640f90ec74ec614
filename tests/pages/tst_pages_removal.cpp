// Removals at the real program's pages: the main window under Xvfb with the
// real page bridge, a catalogue written from a local APT repository's lists,
// the real worker and apt-get. A library with a desktop application that
// depends on it, a protected package, and a stand-in for the program's own
// package with the library it runs on. Root only; run under the shared dpkg
// lock.

#include "LocalAptRepo.h"
#include "PageSession.h"
#include "XvfbDisplay.h"

#include "store/SoftwareDao.h"
#include "ui/MainWindow.h"

#include <QPushButton>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kLib = QStringLiteral("swctest-rm-lib");
const QString kApp = QStringLiteral("swctest-rm-app");
const QString kProtected = QStringLiteral("swctest-rm-protected");
const QString kRuntime = QStringLiteral("swctest-rm-runtime");
const QString kProgram = QStringLiteral("swctest-rm-program");
const QString kLeaf = QStringLiteral("swctest-rm-leaf");
// Priority required, neither essential nor protected.
const QString kRequired = QStringLiteral("swctest-rm-required");
const int kTaskMs = 240000;

qint16 storedStatus(const QString &name)
{
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

QString rowOf(const QString &name)
{
    return QStringLiteral(".row[data-software=\"%1\"]").arg(name);
}

} // namespace

class PagesRemovalTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void removalPageShowsApplicationsFirst();
    void taskCountAgreesWithTaskList_data();
    void taskCountAgreesWithTaskList();
    void keptPackagesAreNeverOffered();
    void removingALibraryNamesWhatElseGoes();

private:
    void openRemovalPage();
    void search(const QString &keyword);
    bool waitForTask(const QString &name, const QString &phase, int timeoutMs = kTaskMs);
    int homeTaskCount();
    int shownTaskCount() const;
    int taskListRows();

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
};

void PagesRemovalTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");

    m_repo = std::make_unique<LocalAptRepo>();
    LocalAptRepo::Package app{kApp};
    app.withDesktopEntry = true;
    app.depends = kLib;
    LocalAptRepo::Package isProtected{kProtected};
    isProtected.extraControl = QStringLiteral("Protected: yes");
    LocalAptRepo::Package program{kProgram};
    program.depends = kRuntime;
    LocalAptRepo::Package required{kRequired};
    required.priority = QStringLiteral("required");
    for (const LocalAptRepo::Package &package :
         {LocalAptRepo::Package{kLib}, app, isProtected, LocalAptRepo::Package{kRuntime}, program,
          LocalAptRepo::Package{kLeaf}, required})
        QVERIFY2(m_repo->addPackage(package), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    QString output;
    QVERIFY2(m_repo->runAptGet({QStringLiteral("-y"), QStringLiteral("install"), kApp, kProtected, kProgram, kLeaf,
                                kRequired},
                               &output),
             qPrintable(output));
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());
    qputenv("SWC_WORKER_LOCK_TIMEOUT", "150");
    // The stand-in for the program's own package; the program and its
    // worker (which inherits the environment) only ever add it to the list.
    qputenv("SWC_PROGRAM_PACKAGES", kProgram.toLatin1());

    m_session = std::make_unique<PageSession>();
    QVERIFY2(m_session->writeCatalogue(m_repo->environment()), qPrintable(m_session->errorString()));
    QVERIFY2(m_session->openWindow(), qPrintable(m_session->errorString()));
    // The store learns the installed packages as the periodic check does.
    m_session->eval(QStringLiteral("QT.checkSoftwares()"));
    for (const QString &name : {kLib, kApp, kProtected, kRuntime, kProgram, kLeaf, kRequired})
        QCOMPARE(storedStatus(name), qint16(3));
}

void PagesRemovalTest::cleanupTestCase()
{
    m_session.reset();
    m_repo.reset();   // purges the packages it built
    qunsetenv("APT_CONFIG");
    qunsetenv("SWC_PROGRAM_PACKAGES");
}

void PagesRemovalTest::openRemovalPage()
{
    PageSession &s = *m_session;
    s.window()->findChild<QPushButton *>(QStringLiteral("xiezai"))->click();
    QVERIFY(s.waitForPage(QStringLiteral("list_removesoftwares.html")));
    QVERIFY(s.waitFor("SwcRemoval.overview.state === 'ready' && document.getElementById('installed-count') !== null"));
}

void PagesRemovalTest::search(const QString &keyword)
{
    QVERIFY(m_session->typeInto(QStringLiteral("#filter"), keyword + QStringLiteral("\r")));
    QVERIFY(m_session->waitFor(QStringLiteral("window.app.shownKeyword === '%1'").arg(keyword)));
}

bool PagesRemovalTest::waitForTask(const QString &name, const QString &phase, int timeoutMs)
{
    return m_session->waitFor(QStringLiteral("(function () { var t = SwcUi.tasks.rows['%1'];"
                                             " return !!t && t.phase === '%2'; })()").arg(name, phase),
                              timeoutMs);
}

// The count the home page shows ("任务（n）"; no link: none).
int PagesRemovalTest::homeTaskCount()
{
    PageSession &s = *m_session;
    s.window()->findChild<QPushButton *>(QStringLiteral("suoyou"))->click();
    if (!s.waitForPage(QStringLiteral("home.html")))
        return -1;
    QTest::qWait(200);
    return shownTaskCount();
}

// The count on the home page shown now, as it followed the tasks' reports.
int PagesRemovalTest::shownTaskCount() const
{
    if (m_session->count(QStringLiteral("#task-link")) == 0)
        return 0;
    const QString text = m_session->text(QStringLiteral("#task-link"));
    return text.mid(text.indexOf(QChar(0xff08)) + 1).section(QChar(0xff09), 0, 0).toInt();
}

// The rows the task list shows when the user opens it from the home page.
int PagesRemovalTest::taskListRows()
{
    PageSession &s = *m_session;
    if (s.count(QStringLiteral("#task-link")) == 1)
        s.click(QStringLiteral("#task-link"));
    else
        s.eval(QStringLiteral("window.location.href = 'list_apttasks.html'"));
    if (!s.waitForPage(QStringLiteral("list_apttasks.html")))
        return -1;
    QTest::qWait(200);
    return s.count(QStringLiteral("#tasks .task"));
}

void PagesRemovalTest::removalPageShowsApplicationsFirst()
{
    PageSession &s = *m_session;
    openRemovalPage();
    // Without the switch: applications only; the library is not listed.
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(rowOf(kApp))));
    QCOMPARE(s.count(rowOf(kLib)), 0);
    QCOMPARE(s.count(QStringLiteral("#rows .row[data-kind=\"package\"]")), 0);
    const int apps = s.text(QStringLiteral("#app-count")).toInt();
    const int all = s.text(QStringLiteral("#installed-count")).toInt();
    QVERIFY2(apps >= 1 && all >= apps + 5, qPrintable(s.text(QStringLiteral("#counts"))));
    QCOMPARE(s.eval("document.querySelectorAll('#rows .row').length").toInt(), qMin(apps, 20));

    // The switch shows the rest, after the applications.
    QVERIFY(s.click(QStringLiteral("#show-all")));
    QVERIFY(s.waitFor("document.querySelector('#rows .row[data-kind=\"package\"]') !== null"));
    QVERIFY(s.eval(QStringLiteral("(function () { var rows = Array.prototype.slice.call("
                                  "document.querySelectorAll('#rows .row')); var seenPackage = false;"
                                  " return rows.every(function (r) { if (r.dataset.kind === 'package')"
                                  " seenPackage = true; return !(seenPackage && r.dataset.kind === 'app'); }); })()"))
                .toBool());
    QVERIFY(s.click(QStringLiteral("#show-all")));

    // A search looks through both, applications first.
    search(QStringLiteral("swctest-rm"));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(rowOf(kLib))));
    QCOMPARE(s.eval(QStringLiteral("document.querySelector('#rows .row').dataset.software")).toString(), kApp);
    QCOMPARE(s.count(QStringLiteral("#rows .row")), 7);
}

void PagesRemovalTest::taskCountAgreesWithTaskList_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("expected");

    // Rows run in order and build on each other.
    QTest::newRow("at start") << "none" << 0;
    QTest::newRow("after a failed task") << "refused removal" << 1;
    QTest::newRow("after a finished task, seen on the home page") << "removal" << 2;
    QTest::newRow("after clearing the ended tasks") << "clear" << 0;
}

// The home page's "任务（n）" and the task list opened from it agree: the
// list shows ended tasks until they are cleared, and the count counts them.
void PagesRemovalTest::taskCountAgreesWithTaskList()
{
    QFETCH(QString, step);
    QFETCH(int, expected);
    PageSession &s = *m_session;

    if (step == QLatin1String("refused removal")) {
        // Straight to the engine, as a page could: the worker refuses.
        QCOMPARE(homeTaskCount(), 0);
        s.eval(QStringLiteral("QT.removeSoftware('%1', '')").arg(kProtected));
        QVERIFY(waitForTask(kProtected, QStringLiteral("failed")));
    } else if (step == QLatin1String("removal")) {
        // The task ends while the home page is shown; its count is read
        // there, then the list is opened from it.
        QVERIFY(homeTaskCount() >= 0);
        s.eval(QStringLiteral("QT.removeSoftware('%1', '')").arg(kLeaf));
        QVERIFY(waitForTask(kLeaf, QStringLiteral("done")));
        QVERIFY(!LocalAptRepo::isInstalled(kLeaf));
        QTest::qWait(200);
        const int count = shownTaskCount();
        QCOMPARE(taskListRows(), count);
        QCOMPARE(count, expected);
    } else if (step == QLatin1String("clear")) {
        QVERIFY(taskListRows() > 0);
        QVERIFY(s.click(QStringLiteral("#clear-finished")));
        QVERIFY(s.waitFor("document.getElementById('no-tasks') !== null"));
    }
    const int count = homeTaskCount();
    const int rows = taskListRows();
    QCOMPARE(count, rows);
    QCOMPARE(rows, expected);
}

void PagesRemovalTest::keptPackagesAreNeverOffered()
{
    PageSession &s = *m_session;
    openRemovalPage();
    search(QStringLiteral("swctest-rm"));
    for (const QString &name : {kProtected, kRuntime, kProgram, kRequired}) {
        QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .keep-note') !== null").arg(rowOf(name))));
        QCOMPARE(s.count(rowOf(name) + QStringLiteral(" .remove")), 0);
    }
    QVERIFY(s.text(rowOf(kProtected) + QStringLiteral(" .keep-note")).contains(QStringLiteral("受保护")));
    QVERIFY(s.text(rowOf(kRequired) + QStringLiteral(" .keep-note")).contains(QStringLiteral("系统必需")));
    QVERIFY(s.text(rowOf(kRuntime) + QStringLiteral(" .keep-note")).contains(QStringLiteral("软件中心需要")));
    QCOMPARE(s.count(rowOf(kLib) + QStringLiteral(" .remove")), 1);

    // The details page shows the same note.
    s.eval(QStringLiteral("window.location.href = 'view_software.html?software=%1'").arg(kRuntime));
    QVERIFY(s.waitForPage(QStringLiteral("view_software.html")));
    QVERIFY(s.waitFor("document.querySelector('#remove-area .keep-note') !== null"));
    QCOMPARE(s.count(QStringLiteral("#remove-area .remove")), 0);

    // Sent anyway, the removal fails with the reason on the task page.
    s.eval(QStringLiteral("QT.removeSoftware('%1', '')").arg(kRuntime));
    QVERIFY(waitForTask(kRuntime, QStringLiteral("failed")));
    s.eval(QStringLiteral("window.location.href = 'list_apttasks.html'"));
    QVERIFY(s.waitForPage(QStringLiteral("list_apttasks.html")));
    const QString row = QStringLiteral(".task[data-software=\"%1\"]").arg(kRuntime);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .reason') !== null").arg(row)));
    const QString reason = s.text(row + QStringLiteral(" .reason"));
    QVERIFY2(reason.contains(QStringLiteral("已拒绝卸载")) && reason.contains(kProgram)
                 && reason.contains(QStringLiteral("软件中心需要")),
             qPrintable(reason));
    for (const QString &name : {kProtected, kRuntime, kProgram}) {
        QVERIFY2(LocalAptRepo::isInstalled(name), qPrintable(name));
        QCOMPARE(storedStatus(name), qint16(3));
    }
}

void PagesRemovalTest::removingALibraryNamesWhatElseGoes()
{
    PageSession &s = *m_session;
    openRemovalPage();
    search(QStringLiteral("swctest-rm-lib"));
    const QString row = rowOf(kLib);
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1 .remove') !== null").arg(row)));

    // The confirmation names the application that would go too.
    QVERIFY(s.click(row + QStringLiteral(" .remove")));
    QVERIFY(s.waitFor("document.querySelector('#removal-dialog[data-phase=\"confirm\"]') !== null"));
    QCOMPARE(s.text(QStringLiteral("#removal-count")).toInt(), 1);
    QCOMPARE(s.eval("Array.prototype.map.call(document.querySelectorAll('#removal-also li'),"
                    " function (li) { return li.textContent.trim(); }).join(',')")
                 .toString(),
             kApp);
    QVERIFY(s.text(QStringLiteral("#removal-dialog")).contains(QStringLiteral("这 2 个软件包")));

    // Cancel leaves both.
    QVERIFY(s.click(QStringLiteral("#removal-cancel")));
    QVERIFY(s.waitFor("document.getElementById('removal-dialog') === null"));
    QTest::qWait(500);
    QVERIFY(LocalAptRepo::isInstalled(kLib) && LocalAptRepo::isInstalled(kApp));
    QCOMPARE(storedStatus(kLib), qint16(3));
    QCOMPARE(storedStatus(kApp), qint16(3));
    QCOMPARE(s.eval(QStringLiteral("!!SwcUi.tasks.rows['%1']").arg(kLib)).toBool(), false);

    // Confirm removes both; the store and the page say so.
    QVERIFY(s.click(row + QStringLiteral(" .remove")));
    QVERIFY(s.waitFor("document.querySelector('#removal-dialog[data-phase=\"confirm\"]') !== null"));
    QVERIFY(s.click(QStringLiteral("#removal-confirm")));
    QVERIFY(waitForTask(kLib, QStringLiteral("done")));
    QVERIFY(!LocalAptRepo::isInstalled(kLib));
    QVERIFY(!LocalAptRepo::isInstalled(kApp));
    QCOMPARE(storedStatus(kLib), qint16(0));
    QCOMPARE(storedStatus(kApp), qint16(0));
    // The window may reload its page when dpkg changed; open it afresh.
    openRemovalPage();
    search(QStringLiteral("swctest-rm-"));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') === null && document.querySelector('%2') === null")
                          .arg(rowOf(kLib), rowOf(kApp))));
    QVERIFY(s.waitFor(QStringLiteral("document.querySelector('%1') !== null").arg(rowOf(kProtected))));
}

SWC_XVFB_TEST_MAIN(PagesRemovalTest, 1920, 1080)
#include "tst_pages_removal.moc"
