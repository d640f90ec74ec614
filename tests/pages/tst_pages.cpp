#include "Screenshot.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

// The staged pages: every page the program loads exists, loads with its
// style sheet, defines the script functions the program calls in it, and
// the two notice pages lead back to the home page.
class PagesTest final : public QObject
{
    Q_OBJECT

private slots:
    void pageFunctions_data();
    void pageFunctions();
    void homeShowsSearchKeyword();
    void noticePages_data();
    void noticePages();

private:
    static QString pagePath(const QString &name);
    static bool load(QWebView &view, const QString &name);
    static QVariant eval(QWebView &view, const QString &script);
};

QString PagesTest::pagePath(const QString &name)
{
    return QStringLiteral(SWC_PROGRAM_DIR "/html/") + name;
}

bool PagesTest::load(QWebView &view, const QString &name)
{
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.load(QUrl::fromLocalFile(pagePath(name)));
    if (!finished.wait(10000))
        return false;
    return finished.first().first().toBool();
}

QVariant PagesTest::eval(QWebView &view, const QString &script)
{
    return view.page()->mainFrame()->evaluateJavaScript(script);
}

void PagesTest::pageFunctions_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("functions");

    QTest::newRow("home") << "home.html"
                          << QStringList{"searchSoftwares", "receiveAllMSGsFromQT", "_checkSoftwareStatus",
                                         "updateButtunStatus", "clipboardPaste", "clipboardCut"};
    QTest::newRow("upgrades") << "list_upgradesoftwares.html"
                              << QStringList{"initUpdateSoftwares", "initIgnoreSoftwares", "canBeUpdatedNum",
                                             "updateIgnoreNum", "updateButtunStatus", "listUpgradeSoftwares",
                                             "receiveAllMSGsFromQT", "_checkSoftwareStatus"};
    QTest::newRow("removals") << "list_removesoftwares.html"
                              << QStringList{"initUninstallSoftwares", "updateButtunStatus",
                                             "listUpgradeSoftwares", "receiveAllMSGsFromQT"};
    QTest::newRow("small task window") << "list_apttasks_small.html"
                                       << QStringList{"receiveAllMSGsFromQT", "updatingTaskList", "removeTr"};
    QTest::newRow("task list") << "list_apttasks.html"
                               << QStringList{"receiveAllMSGsFromQT", "updatingTaskList", "removeTr"};
    QTest::newRow("software view") << "view_software.html"
                                   << QStringList{"receiveAllMSGsFromQT", "updateButtunStatus",
                                                  "clipboardPaste", "clipboardCut"};
    QTest::newRow("feedback") << "feedback.html" << QStringList{"clipboardPaste", "clipboardCut"};
    QTest::newRow("update log") << "log.html" << QStringList();
}

void PagesTest::pageFunctions()
{
    QFETCH(QString, page);
    QFETCH(QStringList, functions);
    QWebView view;
    QVERIFY(load(view, page));
    QVERIFY(!view.title().isEmpty());
    QVERIFY(eval(view, "document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0").toBool());

    for (const QString &function : functions) {
        // Called the way the program calls it: a script text with the arguments.
        const QString call = function + QStringLiteral("(\"a\\\"b\", 2)");
        eval(view, call);
        QCOMPARE(eval(view, "window.__calls[window.__calls.length - 1].name").toString(), function);
        QCOMPARE(eval(view, "window.__calls[window.__calls.length - 1].args[0]").toString(),
                 QStringLiteral("a\"b"));
        QCOMPARE(eval(view, "document.getElementById('last-call').textContent").toString(),
                 function + QStringLiteral("(\"a\\\"b\", 2)"));
    }
    QCOMPARE(eval(view, "window.__calls.length").toInt(), functions.size());
}

void PagesTest::homeShowsSearchKeyword()
{
    QWebView view;
    QVERIFY(load(view, QStringLiteral("home.html")));
    QVERIFY(eval(view, "window.lastSearch === null").toBool());

    eval(view, QStringLiteral("searchSoftwares(\"文本编辑器\")"));

    QCOMPARE(eval(view, "window.lastSearch").toString(), QStringLiteral("文本编辑器"));
    QCOMPARE(eval(view, "document.getElementById('search-keyword').textContent").toString(),
             QStringLiteral("文本编辑器"));
    QCOMPARE(eval(view, "window.__calls[0].name").toString(), QStringLiteral("searchSoftwares"));
}

void PagesTest::noticePages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    QTest::newRow("load failure") << "error.html" << "页面加载失败";
    QTest::newRow("offline guard") << "error_src.html" << "没有网络连接";
}

void PagesTest::noticePages()
{
    QFETCH(QString, page);
    QFETCH(QString, heading);
    QWebView view;
    view.resize(919, 557);
    QVERIFY(load(view, page));
    QCOMPARE(eval(view, "document.querySelector('h1').textContent").toString(), heading);

    const QString retry = eval(view, "document.querySelector('a.button').href").toString();
    QCOMPARE(QUrl(retry).fileName(), QStringLiteral("home.html"));
    QVERIFY(QFileInfo::exists(QUrl(retry).toLocalFile()));

    // Following the link reaches the home page.
    QSignalSpy finished(&view, &QWebView::loadFinished);
    eval(view, "document.querySelector('a.button').click()");
    QVERIFY(finished.wait(10000));
    QCOMPARE(view.url().fileName(), QStringLiteral("home.html"));

    QVERIFY(load(view, page));
    QVERIFY(!saveScreenshot(&view, QStringLiteral("page-") + QFileInfo(page).baseName()).isEmpty());
}

QTEST_MAIN(PagesTest)
#include "tst_pages.moc"
