// The main window on a 1024-pixel-wide X screen.
#include "PrivateSystemBus.h"
#include "Screenshot.h"
#include "TempProgramDir.h"
#include "TestPages.h"
#include "XvfbDisplay.h"

#include "base/Globals.h"
#include "ui/IMenu.h"
#include "ui/MainWindow.h"
#include "ui/QMyEdit.h"
#include "ui/QPopButton.h"
#include "bridge/QTCallJS.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

class TestMainWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formHasEveryNamedWidget();
    void wideDesktopGivesNormalSizeAndHeaderLayout();
    void screenshotOfShownWindow();
    void userNameIsCutAfterEightCharacters_data();
    void userNameIsCutAfterEightCharacters();
    void logoutRestoresLoginWidgets();
    void offlineGuard_data();
    void offlineGuard();
    void changeStatusShowsStateAndLoadsHomeOnce_data();
    void changeStatusShowsStateAndLoadsHomeOnce();
    void navigationMarksTheSelectedButton();
    void keywordSearchRunsInShownPageWithoutEscapingTheString();
    void failedLoadShowsErrorPage();
    void missingNoticePagesAreNotReloadedForever_data();
    void missingNoticePagesAreNotReloadedForever();
    void keywordBoxMenuHasCopyPasteCut();
    void pageCallerStatusSignalReachesTheWindow();

private:
    template <typename T> T *widget(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // Whatever the window asks of the system bus goes to this one.
    PrivateSystemBus m_bus;
    std::unique_ptr<TempProgramDir> m_dir;
    MainWindow *m_window = nullptr;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_bus.start());
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    TestPages::writeRecordingPages(*m_dir);
    setProgramDir(m_dir->path());
    offlineState = -1;
    m_window = new MainWindow;
    m_window->setEmitOnKeyword(false);
    m_window->setWindowFlags(Qt::FramelessWindowHint);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestMainWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_dir.reset();
    setProgramDir(QString());
}

void TestMainWindow::formHasEveryNamedWidget()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("软件中心"));
    QCOMPARE(m_window->minimumSize(), QSize(780, 550));
    for (const char *name : {"suoyou", "shengji", "xiezai"}) {
        QVERIFY2(widget<IMenu>(name), name);
        QVERIFY(widget<IMenu>(name)->focusPolicy() == Qt::NoFocus);
    }
    QCOMPARE(widget<IMenu>("suoyou")->menuText(), QStringLiteral("软件宝库"));
    QCOMPARE(widget<IMenu>("xiezai")->property("selected"), QVariant(false));
    for (const char *name : {"updateCountShowButton", "close", "max", "small", "denglu", "zhuce", "huanying",
                             "tuichu", "statusimage", "aptTask_button"})
        QVERIFY2(widget<QPushButton>(name), name);
    QVERIFY(widget<QPopButton>("about"));
    QVERIFY(widget<QMyEdit>("keyword"));
    QCOMPARE(widget<QMyEdit>("keyword")->maxLength(), 100);
    for (const char *name : {"l", "versionLabel", "versionvalue", "progressbar", "statuslabel", "spacelabel"})
        QVERIFY2(widget<QLabel>(name), name);
    QVERIFY(widget<QWebView>("webView"));
    QVERIFY(widget<QStatusBar>("statusBar"));
    QCOMPARE(widget<QLabel>("versionvalue")->text(), QStringLiteral("1.5.6i"));
    QCOMPARE(widget<QLabel>("statuslabel")->text(), QStringLiteral("断网"));
    QCOMPARE(widget<QPushButton>("aptTask_button")->text(), QStringLiteral("任务管理"));
    QVERIFY(!widget<QPushButton>("updateCountShowButton")->isVisible());
    QVERIFY(!widget<QPushButton>("huanying")->isVisible());
    QVERIFY(!widget<QPushButton>("tuichu")->isVisible());
    QVERIFY(widget<QPushButton>("denglu")->isVisible());
    QVERIFY(!widget<QLabel>("progressbar")->isVisible());
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("softsourceBox"))->isVisible());
}

void TestMainWindow::wideDesktopGivesNormalSizeAndHeaderLayout()
{
    QTRY_COMPARE(m_window->size(), QSize(919, 660));
    QCOMPARE(m_window->normalSize(), QSize(919, 660));
    const int w = 919;
    const QList<QPair<const char *, QPoint>> expected = {
        {"close", {w - 30, -1}}, {"max", {w - 53, -1}},    {"small", {w - 76, -1}},
        {"about", {w - 99, 0}},  {"zhuce", {w - 144, -1}}, {"tuichu", {w - 144, 0}},
        {"l", {w - 154, 2}},     {"denglu", {w - 194, 0}}, {"huanying", {w - 274, 3}},
        {"keyword", {w - 206, 35}}};
    for (const auto &entry : expected)
        QCOMPARE(widget<QWidget>(entry.first)->pos(), entry.second);
    IMenu *suoyou = widget<IMenu>("suoyou");
    IMenu *shengji = widget<IMenu>("shengji");
    IMenu *xiezai = widget<IMenu>("xiezai");
    QCOMPARE(suoyou->x(), (w - suoyou->width() - shengji->width() - xiezai->width()) / 2);
    QCOMPARE(shengji->x(), suoyou->x() + suoyou->width());
    QCOMPARE(xiezai->x(), shengji->x() + shengji->width());
    QCOMPARE(suoyou->y(), 2);
    QCOMPARE(widget<QWidget>("updateCountShowButton")->pos(), QPoint(shengji->x() + 50, 5));
    QCOMPARE(widget<QPushButton>("max")->property("told"), QVariant(false));
}

void TestMainWindow::screenshotOfShownWindow()
{
    m_window->changeStatus(0);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    const QString path = saveScreenshot(m_window, QStringLiteral("mainwindow-1024"));
    QVERIFY(!path.isEmpty());
    QImage image(path);
    QCOMPARE(image.size(), QSize(919, 660));
}

void TestMainWindow::userNameIsCutAfterEightCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("8 characters") << QStringLiteral("abcdefgh") << QStringLiteral("欢迎您 abcdefgh");
    QTest::newRow("9 characters") << QStringLiteral("abcdefghi") << QStringLiteral("欢迎您 abcdefgh...");
    QTest::newRow("chinese 9") << QStringLiteral("一二三四五六七八九") << QStringLiteral("欢迎您 一二三四五六七八...");
    QTest::newRow("short") << QStringLiteral("li") << QStringLiteral("欢迎您 li");
}

void TestMainWindow::userNameIsCutAfterEightCharacters()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    m_window->loginSuccess(QStringLiteral("42"), name, QStringLiteral("token"), QStringLiteral("refresh"));
    QCOMPARE(widget<QPushButton>("huanying")->text(), shown);
    QCOMPARE(widget<QPushButton>("huanying")->toolTip(), name);
    QVERIFY(widget<QPushButton>("huanying")->isVisible());
    QVERIFY(widget<QPushButton>("tuichu")->isVisible());
    QVERIFY(!widget<QPushButton>("denglu")->isVisible());
    QVERIFY(!widget<QPushButton>("zhuce")->isVisible());
    QVERIFY(!widget<QLabel>("l")->isVisible());
    QCOMPARE(m_window->userId(), QStringLiteral("42"));
    QCOMPARE(widget<IMenu>("suoyou")->property("selected"), QVariant(true));
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
}

void TestMainWindow::logoutRestoresLoginWidgets()
{
    m_window->loginSuccess(QStringLiteral("42"), QStringLiteral("zhang"), QString(), QString());
    QStringList requested;
    connect(m_window->webView(), &QWebView::loadStarted, this, [&] {
        requested << m_window->webView()->page()->mainFrame()->requestedUrl().toString();
    });
    QTest::mouseClick(widget<QPushButton>("tuichu"), Qt::LeftButton);
    QVERIFY(widget<QPushButton>("denglu")->isVisible());
    QVERIFY(widget<QPushButton>("zhuce")->isVisible());
    QVERIFY(widget<QLabel>("l")->isVisible());
    QVERIFY(!widget<QPushButton>("huanying")->isVisible());
    QVERIFY(!widget<QPushButton>("tuichu")->isVisible());
    QCOMPARE(m_window->userId(), QString());
    QCOMPARE(m_window->userName(), QStringLiteral("zhang"));
    QCOMPARE(widget<IMenu>("suoyou")->property("selected").toString(), QStringLiteral("false"));
    QCOMPARE(requested.size() > 0, true);
    QVERIFY2(requested.first().endsWith(QLatin1String("/softcenter_new/user_toLogin.action")), qPrintable(requested.first()));
}

void TestMainWindow::offlineGuard_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<qint8>("status");
    QTest::addColumn<QString>("shown");
    QTest::newRow("upgrade list offline") << "list_upgradesoftwares.html" << qint8(-1) << "error_src.html";
    QTest::newRow("removal list offline") << "list_removesoftwares.html" << qint8(-1) << "list_removesoftwares.html";
    QTest::newRow("view offline") << "view_software.html" << qint8(-1) << "view_software.html";
    QTest::newRow("task list offline") << "list_apttasks.html" << qint8(-1) << "list_apttasks.html";
    QTest::newRow("home offline") << "home.html" << qint8(-1) << "home.html";
    QTest::newRow("error page offline") << "error.html" << qint8(-1) << "error_src.html";
    QTest::newRow("upgrade list online") << "list_upgradesoftwares.html" << qint8(0) << "list_upgradesoftwares.html";
    QTest::newRow("upgrade list local") << "list_upgradesoftwares.html" << qint8(1) << "list_upgradesoftwares.html";
}

void TestMainWindow::offlineGuard()
{
    QFETCH(QString, page);
    QFETCH(qint8, status);
    QFETCH(QString, shown);
    if (status != -1) {
        m_window->changeStatus(status);
        QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    }
    m_window->webView()->load(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("html/") + page)));
    QVERIFY(TestPages::waitForPage(m_window->webView(), shown));
    QTest::qWait(200);
    QCOMPARE(TestPages::currentFile(m_window->webView()), shown);
}

void TestMainWindow::changeStatusShowsStateAndLoadsHomeOnce_data()
{
    QTest::addColumn<qint8>("status");
    QTest::addColumn<QString>("label");
    QTest::newRow("online") << qint8(0) << QStringLiteral("联网");
    QTest::newRow("local") << qint8(1) << QStringLiteral("本地源");
}

void TestMainWindow::changeStatusShowsStateAndLoadsHomeOnce()
{
    QFETCH(qint8, status);
    QFETCH(QString, label);
    QVERIFY(m_window->webView()->url().isEmpty() || m_window->webView()->url().toString() == "about:blank");
    m_window->changeStatus(status);
    QCOMPARE(offlineState, qint16(status));
    QCOMPARE(widget<QLabel>("statuslabel")->text(), label);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));

    // The same status again does not reload the page.
    m_window->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.marker = 1"));
    m_window->changeStatus(status);
    QTest::qWait(300);
    QCOMPARE(m_window->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.marker")).toInt(), 1);

    m_window->changeStatus(-1);
    QCOMPARE(widget<QLabel>("statuslabel")->text(), QStringLiteral("断网"));
    QCOMPARE(offlineState, qint16(-1));
}

void TestMainWindow::navigationMarksTheSelectedButton()
{
    const QList<QPair<const char *, QString>> buttons = {{"shengji", "list_upgradesoftwares.html"},
                                                         {"xiezai", "list_removesoftwares.html"},
                                                         {"suoyou", "home.html"}};
    m_window->changeStatus(0);
    for (const auto &entry : buttons) {
        QTest::mouseClick(widget<IMenu>(entry.first), Qt::LeftButton);
        QVERIFY(TestPages::waitForPage(m_window->webView(), entry.second));
        for (const char *name : {"suoyou", "shengji", "xiezai"})
            QCOMPARE(widget<IMenu>(name)->property("selected").toBool(), qstrcmp(name, entry.first) == 0);
    }
}

void TestMainWindow::keywordSearchRunsInShownPageWithoutEscapingTheString()
{
    m_window->changeStatus(0);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    const QString keyword = QStringLiteral("a\"b'c\\d\u2028</script>");
    widget<QMyEdit>("keyword")->setText(keyword);
    QTest::keyClick(widget<QMyEdit>("keyword"), Qt::Key_Return);
    QCOMPARE(TestPages::lastSearch(m_window->webView()), keyword);
    QCOMPARE(TestPages::currentFile(m_window->webView()), QStringLiteral("home.html"));
}

void TestMainWindow::failedLoadShowsErrorPage()
{
    m_window->changeStatus(0);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    m_window->webView()->load(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("html/missing.html"))));
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("error.html")));
}

void TestMainWindow::missingNoticePagesAreNotReloadedForever_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<qint8>("status");
    QTest::newRow("error page, online") << QStringList{"error.html"} << qint8(0);
    QTest::newRow("both notice pages, offline") << QStringList{"error.html", "error_src.html"} << qint8(-1);
    QTest::newRow("offline notice page, offline") << QStringList{"error_src.html"} << qint8(-1);
}

void TestMainWindow::missingNoticePagesAreNotReloadedForever()
{
    QFETCH(QStringList, missing);
    QFETCH(qint8, status);
    for (const QString &page : missing)
        QVERIFY(m_dir->removeFile(QStringLiteral("html/") + page));
    if (status != -1) {
        m_window->changeStatus(status);
        QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    }
    int started = 0;
    connect(m_window->webView(), &QWebView::loadStarted, this, [&] { ++started; });
    m_window->webView()->load(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("html/missing.html"))));
    QTest::qWait(1500);
    // The failed page, then at most the two notice pages once each.
    QVERIFY2(started <= 3, qPrintable(QString::number(started)));
}

void TestMainWindow::keywordBoxMenuHasCopyPasteCut()
{
    QMyEdit *edit = widget<QMyEdit>("keyword");
    QStringList texts;
    for (QAction *action : edit->menu()->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"复制(&C)", "粘贴(&P)", "剪切(&X)"}));
    QTest::mouseClick(edit, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QTRY_VERIFY(edit->menu()->isVisible());
    edit->menu()->hide();

    QPopButton *about = widget<QPopButton>("about");
    QStringList entries;
    for (QAction *action : about->menu()->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{"关于(&A)", "设置(&S)", "更新日志", "反馈建议"}));
}

void TestMainWindow::pageCallerStatusSignalReachesTheWindow()
{
    QVERIFY(m_window->pageCaller());
    QCOMPARE(m_window->pageCaller()->mainView(), m_window->webView());
    emit m_window->pageCaller()->changeStatus(1);
    QCOMPARE(offlineState, qint16(1));
    QCOMPARE(widget<QLabel>("statuslabel")->text(), QStringLiteral("本地源"));
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
}

SWC_XVFB_TEST_MAIN(TestMainWindow, 1024, 768)
#include "test_mainwindow.moc"
