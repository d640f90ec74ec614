/*
 * Each test loads staged HTML in a bare QWebView and judges it only through script run in its main
 * frame, reading the DOM back as strings, numbers and booleans. The load helper waits up to ten
 * seconds on loadFinished and returns that signal's success flag. Data-driven slots pair a page
 * with the functions it must define (taken from PageFunctions) or with the selector of its error
 * element. Other slots make calls shaped like the program's and check the rows that appear, or
 * delete a script from a temporary program directory before loading. Some tests save screenshots;
 * an empty result from saveScreenshot fails them.
 */
#include "Screenshot.h"
#include "TempProgramDir.h"

#include "bridge/PageFunctions.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

// The staged pages on their own, without the program's window objects: every
// page the program loads exists, loads its style sheet and defines the script
// functions the program calls in it; a page that cannot reach the program
// says so instead of staying blank; text the program pushes is shown as text;
// the two notice pages lead back to the home page.
class PagesTest final : public QObject
{
    Q_OBJECT

private slots:
    void pageFunctions_data();
    void pageFunctions();
    void withoutProgramObjectsAPageShowsAnError_data();
    void withoutProgramObjectsAPageShowsAnError();
    void withoutTheRenderingLibraryAPageShowsAnError();
    void pushedTasksShowHostileTextAsText();
    void windowTaskListRowsComeAndGo();
    void failedTaskShowsTheWorkersReason();
    void packageSystemTasksShowWordsNotBytes();
    void noticePages_data();
    void noticePages();

private:
    static QString pagePath(const QString &name);
    static bool load(QWebView &view, const QString &url);
    static QVariant eval(QWebView &view, const QString &script);
};

// Appends the name to the built-in SWC_PROGRAM_DIR "/html/" path, so an empty name gives the
// folder itself, ending in a slash, which the data-driven tests build on.
QString PagesTest::pagePath(const QString &name)
{
    return QStringLiteral(SWC_PROGRAM_DIR "/html/") + name;
}

// The spy is attached before load() so that a load that finishes quickly still gets counted. A
// ten-second timeout returns false, and so does a finished load whose ok argument is false.
bool PagesTest::load(QWebView &view, const QString &path)
{
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.load(QUrl::fromLocalFile(path));
    if (!finished.wait(10000))
        return false;
    return finished.first().first().toBool();
}

// Runs the script in the page's main frame and hands back whatever JavaScript value it ends with,
// as a QVariant.
QVariant PagesTest::eval(QWebView &view, const QString &script)
{
    return view.page()->mainFrame()->evaluateJavaScript(script);
}

// Each row names a page and the window functions the program calls in it. The update log row lists
// none, so for that page only the load, the title, the style sheet rules and the non-empty body
// are checked.
void PagesTest::pageFunctions_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("functions");

    QTest::newRow("home") << "home.html" << PageFunctions::everyPage();
    QTest::newRow("upgrades") << "list_upgradesoftwares.html" << PageFunctions::upgradesPage();
    QTest::newRow("removals") << "list_removesoftwares.html" << PageFunctions::removalsPage();
    QTest::newRow("small task window") << "list_apttasks_small.html" << PageFunctions::taskListPage();
    QTest::newRow("task list") << "list_apttasks.html" << PageFunctions::taskListPage();
    // The query string here is kept as a query only because pageFunctions builds the URL by
    // joining text, not through fromLocalFile.
    QTest::newRow("software view") << "view_software.html?software=x" << PageFunctions::everyPage();
    QTest::newRow("feedback") << "feedback.html" << PageFunctions::feedbackPage();
    QTest::newRow("update log") << "log.html" << QStringList();
}

void PagesTest::pageFunctions()
{
    QFETCH(QString, page);
    QFETCH(QStringList, functions);
    QWebView view;
    QSignalSpy finished(&view, &QWebView::loadFinished);
    // The page name is appended as text to the folder's file URL. For
    // "view_software.html?software=x", the "?software=x" therefore stays a query and does not
    // become part of the file name.
    view.load(QUrl(QUrl::fromLocalFile(pagePath(QString())).toString() + page));
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.first().first().toBool());
    QVERIFY(!view.title().isEmpty());
    // A linked sheet that loaded nothing would still count in styleSheets, so the first sheet must
    // also hold at least one rule.
    QVERIFY(eval(view, "document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0").toBool());
    for (const QString &function : functions)
        QVERIFY2(eval(view, "typeof window." + function).toString() == QLatin1String("function"), qPrintable(function));
    // Calls the program makes with odd arguments never break the page.
    for (const QString &function : functions)
        eval(view, function + QStringLiteral("(\"a\\\"b\", 2)"));
    // The functions were called with the string a"b and the number 2, and their results were
    // ignored. What is checked is that the body still holds text once all whitespace is removed.
    QVERIFY(!eval(view, "document.body.textContent.replace(/\\s+/g, '')").toString().isEmpty());
}

void PagesTest::withoutProgramObjectsAPageShowsAnError_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("errorSelector");
    // Full pages replace their content with a .state.error block. The task pages keep their list
    // and show a #load-error banner instead, which the test also accepts.
    QTest::newRow("home") << "home.html" << ".state.error";
    QTest::newRow("details") << "view_software.html?software=gimp" << ".state.error";
    QTest::newRow("upgrades") << "list_upgradesoftwares.html" << ".state.error";
    QTest::newRow("removals") << "list_removesoftwares.html" << ".state.error";
    QTest::newRow("tasks: the list stays, the error is a banner") << "list_apttasks.html" << "#load-error";
    QTest::newRow("small task window") << "list_apttasks_small.html" << "#load-error";
}

void PagesTest::withoutProgramObjectsAPageShowsAnError()
{
    QFETCH(QString, page);
    QFETCH(QString, errorSelector);
    QWebView view;
    // The view is given a size so that offsetHeight is measured on a laid-out page. A height above
    // zero means the error is actually shown, not just present in the DOM.
    view.resize(780, 443);
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.load(QUrl(QUrl::fromLocalFile(pagePath(QString())).toString() + page));
    QVERIFY(finished.wait(10000));
    const QString selector = QStringLiteral("document.querySelector('%1')").arg(errorSelector);
    // Polled, since the error element may be added after loadFinished has already fired.
    QTRY_VERIFY(eval(view, selector + " !== null").toBool());
    QVERIFY(eval(view, selector + ".offsetHeight > 0").toBool());
    QVERIFY(eval(view, selector + ".textContent").toString().contains(QStringLiteral("无法连接软件中心程序")));
    // Only the full-page error has to offer a link back to home.html and a retry button.
    if (errorSelector == QLatin1String(".state.error")) {
        QVERIFY(eval(view, "document.querySelector('.state.error a[href=\"home.html\"]') !== null").toBool());
        QVERIFY(eval(view, "document.querySelector('.state.error button.retry') !== null").toBool());
    }
}

void PagesTest::withoutTheRenderingLibraryAPageShowsAnError()
{
    // The library is removed from a TempProgramDir, not from SWC_PROGRAM_DIR, and the page is
    // loaded from that directory.
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(dir.removeFile(QStringLiteral("html/js/vendor/vue.min.js")));
    QWebView view;
    QVERIFY(load(view, dir.filePath(QStringLiteral("html/home.html"))));
    QTRY_VERIFY(eval(view, "document.getElementById('fatal-error') !== null").toBool());
    QVERIFY(eval(view, "document.body.textContent").toString().contains(QStringLiteral("页面组件缺失")));
}

void PagesTest::pushedTasksShowHostileTextAsText()
{
    QWebView view;
    view.resize(361, 384);
    QVERIFY(load(view, pagePath(QStringLiteral("list_apttasks_small.html"))));
    // This is the text the row must show. The %1 argument below is a JSON string literal whose
    // escapes decode to exactly this text, and "&amp;" must stay as written, which shows that no
    // entities were decoded.
    const QString hostileTitle = QStringLiteral("<img src=x onerror=\"window.pwned=1\">\"'&amp;");
    const QString longWord = QString(300, QLatin1Char('w'));
    // The call text the program builds: the JSON array inserted as an expression.
    eval(view, QStringLiteral("receiveAllMSGsFromQT([{\"software\":\"evil\",\"title\":%1,\"APT_CMD\":\"install\","
                              "\"APT_EXEC_STATUS\":\"inprogress\",\"BYTES_DONE\":\"1024\",\"BYTES_TOTAL\":\"4096\","
                              "\"SPEED\":\"1.0KB/s\",\"PROGRESS\":25,\"APT_PAUSE_STATUS\":\"yes\","
                              "\"APT_CANCEL_STATUS\":\"yes\",\"softwareStatus\":2},"
                              "{\"software\":\"long\",\"title\":\"%2\",\"APT_CMD\":\"install\","
                              "\"APT_EXEC_STATUS\":\"pending\",\"PROGRESS\":-1,\"softwareStatus\":2}])")
             .arg(QStringLiteral("\"<img src=x onerror=\\\"window.pwned=1\\\">\\\"'&amp;\""), longWord));

    // Polled, because the rows may be drawn after the call returns.
    QTRY_COMPARE(eval(view, "document.querySelectorAll('.task').length").toInt(), 2);
    QCOMPARE(eval(view, "document.querySelector('.task[data-software=evil] .title').textContent").toString().trimmed(),
             hostileTitle);
    // If an img had been created from the title, its onerror would have set window.pwned. Both
    // checks prove the markup stayed as text.
    QCOMPARE(eval(view, "document.querySelectorAll('.task .title img').length").toInt(), 0);
    QVERIFY(eval(view, "window.pwned === undefined").toBool());
    QCOMPARE(eval(view, "document.querySelector('.task[data-software=evil] .percent').textContent").toString(),
             QStringLiteral("25%"));
    // The byte counts arrive as strings, "1024" and "4096", and are shown in kilobytes. The speed
    // "1.0KB/s" is shown reformatted as "1 KB/s".
    QCOMPARE(eval(view, "document.querySelector('.task[data-software=evil] .transfer').textContent").toString(),
             QStringLiteral("1 KB / 4 KB"));
    QCOMPARE(eval(view, "document.querySelector('.task[data-software=evil] .speed').textContent").toString(),
             QStringLiteral("1 KB/s"));
    // A 300-letter word neither widens the page nor pushes the buttons out.
    QVERIFY(eval(view, "document.documentElement.scrollWidth <= window.innerWidth").toBool());
    // The cancel button of the row with the 300-letter title must end within the 361-pixel width
    // of the view.
    QVERIFY(eval(view, "document.querySelector('.task[data-software=long] .cancel').getBoundingClientRect().right"
                       " <= window.innerWidth").toBool());
    QVERIFY(!saveScreenshot(&view, QStringLiteral("page-tasks-hostile-text")).isEmpty());
}

void PagesTest::windowTaskListRowsComeAndGo()
{
    QWebView view;
    QVERIFY(load(view, pagePath(QStringLiteral("list_apttasks.html"))));
    // As the window's own task list calls it: nine strings, then removeTr.
    eval(view, QStringLiteral("updatingTaskList(\"15\",\"4\",\"77\",\"gimp\",\"GIMP \\\"<b>\",\"0\",\"等待\",\"1024\",\"install\")"));
    eval(view, QStringLiteral("updatingTaskList(\"16\",\"4\",\"78\",\"vim\",\"Vim\",\"0\",\"等待\",\"2048\",\"install\")"));
    QTRY_COMPARE(eval(view, "document.querySelectorAll('.window-task').length").toInt(), 2);
    QCOMPARE(eval(view, "document.querySelector('.window-task[data-task-id=\"15\"] .title').textContent").toString(),
             QStringLiteral("GIMP \"<b>"));
    // After the row with id 15 is removed, only the row with id 16 is left.
    eval(view, QStringLiteral("removeTr(\"15\")"));
    QTRY_COMPARE(eval(view, "document.querySelectorAll('.window-task').length").toInt(), 1);
    QCOMPARE(eval(view, "document.querySelector('.window-task').getAttribute('data-task-id')").toString(),
             QStringLiteral("16"));
}

void PagesTest::failedTaskShowsTheWorkersReason()
{
    QWebView view;
    QVERIFY(load(view, pagePath(QStringLiteral("list_apttasks.html"))));
    // The first message creates the row for vim. The second, for the same software, changes that
    // row to failed; dismissing it later leaves no rows, which shows no second row was added.
    eval(view, QStringLiteral("receiveAllMSGsFromQT([{\"software\":\"vim\",\"title\":\"Vim\",\"APT_CMD\":\"install\","
                              "\"APT_EXEC_STATUS\":\"inprogress\",\"PROGRESS\":40,\"softwareStatus\":2}])"));
    eval(view, QStringLiteral("receiveAllMSGsFromQT([{\"software\":\"vim\",\"title\":\"Vim\",\"APT_CMD\":\"install\","
                              "\"APT_EXEC_STATUS\":\"failed\",\"PROGRESS\":40,\"softwareStatus\":1,"
                              "\"progressText\":\"apt is locked by another process\"}])"));
    QTRY_COMPARE(eval(view, "document.querySelector('.task[data-software=vim]').getAttribute('data-phase')").toString(),
                 QStringLiteral("failed"));
    // The state text comes from the command, install, combined with the failed status. The
    // worker's progressText appears on its own as the reason.
    QCOMPARE(eval(view, "document.querySelector('.task[data-software=vim] .state-text').textContent").toString(),
             QStringLiteral("安装失败"));
    QCOMPARE(eval(view, "document.querySelector('.task[data-software=vim] .reason').textContent").toString(),
             QStringLiteral("apt is locked by another process"));
    // A finished row can be taken off the list.
    eval(view, "document.querySelector('.task[data-software=vim] .dismiss').click()");
    QTRY_COMPARE(eval(view, "document.querySelectorAll('.task').length").toInt(), 0);
}

void PagesTest::packageSystemTasksShowWordsNotBytes()
{
    QWebView view;
    QVERIFY(load(view, pagePath(QStringLiteral("list_apttasks.html"))));
    // The worker reports a whole-system task with made-up byte counts.
    eval(view, QStringLiteral("receiveAllMSGsFromQT([{\"software\":\"apt-update\",\"title\":\"apt-update\","
                              "\"APT_CMD\":\"update\",\"APT_EXEC_STATUS\":\"success\",\"BYTES_DONE\":\"100\","
                              "\"BYTES_TOTAL\":\"100\",\"PROGRESS\":100,\"softwareStatus\":3}])"));
    eval(view, QStringLiteral("receiveAllMSGsFromQT([{\"software\":\"apt-repair\",\"title\":\"apt-repair\","
                              "\"APT_CMD\":\"repair\",\"APT_EXEC_STATUS\":\"inprogress\",\"BYTES_DONE\":\"100\","
                              "\"BYTES_TOTAL\":\"100\",\"PROGRESS\":40,\"softwareStatus\":2}])"));
    QTRY_COMPARE(eval(view, "document.querySelectorAll('.task').length").toInt(), 2);
    const QString update = eval(view, "document.querySelector('.task[data-software=apt-update]').textContent").toString();
    const QString repair = eval(view, "document.querySelector('.task[data-software=apt-repair]').textContent").toString();
    QVERIFY2(update.contains(QStringLiteral("软件源已更新")) && !update.contains(QStringLiteral("100 B")),
             qPrintable(update));
    QVERIFY2(repair.contains(QStringLiteral("正在修复软件包系统")) && !repair.contains(QStringLiteral("100 B")),
             qPrintable(repair));
}

void PagesTest::noticePages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    // Each row gives a notice page and the text its h1 must show.
    QTest::newRow("load failure") << "error.html" << "页面加载失败";
    QTest::newRow("offline guard") << "error_src.html" << "没有网络连接";
}

void PagesTest::noticePages()
{
    QFETCH(QString, page);
    QFETCH(QString, heading);
    QWebView view;
    view.resize(919, 557);
    QVERIFY(load(view, pagePath(page)));
    QCOMPARE(eval(view, "document.querySelector('h1').textContent").toString(), heading);

    // href reads back as a resolved absolute URL. It must name home.html, and that file must exist
    // on disk.
    const QString retry = eval(view, "document.querySelector('a.button').href").toString();
    QCOMPARE(QUrl(retry).fileName(), QStringLiteral("home.html"));
    QVERIFY(QFileInfo::exists(QUrl(retry).toLocalFile()));

    // Following the link reaches the home page.
    QSignalSpy finished(&view, &QWebView::loadFinished);
    eval(view, "document.querySelector('a.button').click()");
    QVERIFY(finished.wait(10000));
    QCOMPARE(view.url().fileName(), QStringLiteral("home.html"));

    // The notice page is loaded again after following the link to home, so the screenshot shows
    // the notice page and not home.
    QVERIFY(load(view, pagePath(page)));
    QVERIFY(!saveScreenshot(&view, QStringLiteral("page-") + QFileInfo(page).baseName()).isEmpty());
}

// QTEST_MAIN supplies main(), which creates the application object that QWebView needs and runs
// the private slots.
QTEST_MAIN(PagesTest)
#include "tst_pages.moc"
