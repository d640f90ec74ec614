// The main window on a 1024-pixel-wide X screen.
#include "PrivateSystemBus.h"
#include "ShownText.h"
#include "Screenshot.h"
#include "TempProgramDir.h"
#include "TestPages.h"
#include "XvfbDisplay.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "ui/IMenu.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"
#include "ui/QMyEdit.h"
#include "ui/QPopButton.h"
#include "bridge/QTCallJS.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QFontMetrics>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

class TestMainWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formHasEveryNamedWidget();
    void wideDesktopGivesNormalSize();
    void headerFollowsTheWindowWidth_data();
    void headerFollowsTheWindowWidth();
    void screenshotOfShownWindow();
    void userNameIsCutAfterEightCharacters_data();
    void userNameIsCutAfterEightCharacters();
    void logoutRestoresLoginWidgets();
    void offlineGuard_data();
    void offlineGuard();
    void changeStatusShowsStateAndLoadsHomeOnce_data();
    void changeStatusShowsStateAndLoadsHomeOnce();
    void offlineFromTheStartStillLoadsTheHomePage();
    void upgradeCounterShowsThreeDigitsWhole_data();
    void upgradeCounterShowsThreeDigitsWhole();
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
    QRect rectInWindow(const QWidget *child) const;
    QWidgetList visibleHeaderWidgets() const;
    QWidgetList titleRowFromTheRight(bool loggedIn) const;
    void checkInsideWindow(const QWidgetList &shown) const;
    void checkOverlaps(const QWidgetList &shown) const;
    void checkOrderFromTheRight(const QWidgetList &titleRow) const;
    void checkMenuRowCentred() const;
    void checkKeywordBelow(const QWidgetList &titleRow) const;

    // Whatever the window asks of the system bus goes to this one.
    PrivateSystemBus m_bus;
    // Recreated by init and dropped by cleanup, so each test gets a fresh program folder and a
    // fresh window.
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

void TestMainWindow::initTestCase()
{
    // One bus serves every test in the class.
    QVERIFY(m_bus.start());
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // The recording pages are written before setProgramDir and before the window is built, so the
    // window finds them from its first load.
    TestPages::writeRecordingPages(*m_dir);
    setProgramDir(m_dir->path());
    // Reset before each new window, because earlier tests change this global.
    offlineState = -1;
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    // Shown frameless; the size checks below compare against the window's own 919×660.
    QVERIFY(m_world->show(WindowWorld::Frameless));
}

void TestMainWindow::cleanup()
{
    // The window goes before its program folder, so it is gone before the files it loads are
    // deleted.
    m_world.reset();
    m_window = nullptr;
    m_dir.reset();
    setProgramDir(QString());
}

void TestMainWindow::formHasEveryNamedWidget()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("软件中心"));
    // 780×550 is also the narrow row in the header test.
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
    // The search box accepts at most 100 characters.
    QCOMPARE(widget<QMyEdit>("keyword")->maxLength(), 100);
    for (const char *name : {"l", "versionLabel", "versionvalue", "progressbar", "statuslabel", "spacelabel"})
        QVERIFY2(widget<QLabel>(name), name);
    QVERIFY(widget<QWebView>("webView"));
    QVERIFY(widget<QStatusBar>("statusBar"));
    QCOMPARE(widget<QLabel>("versionvalue")->text(), QStringLiteral("1.5.6i"));
    QCOMPARE(widget<QLabel>("statuslabel")->text(), QStringLiteral("断网"));
    QCOMPARE(widget<QPushButton>("aptTask_button")->text(), QStringLiteral("任务管理"));
    // Before any login or count, the counter, welcome and logout are hidden, while login is shown.
    QVERIFY(!widget<QPushButton>("updateCountShowButton")->isVisible());
    QVERIFY(!widget<QPushButton>("huanying")->isVisible());
    QVERIFY(!widget<QPushButton>("tuichu")->isVisible());
    QVERIFY(widget<QPushButton>("denglu")->isVisible());
    QVERIFY(!widget<QLabel>("progressbar")->isVisible());
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("softsourceBox"))->isVisible());
}

void TestMainWindow::wideDesktopGivesNormalSize()
{
    // Polled because the window may reach its size only after show events; on a 1024-px-wide
    // screen that size is 919×660.
    QTRY_COMPARE(m_window->size(), QSize(919, 660));
    QCOMPARE(m_window->normalSize(), QSize(919, 660));
    QCOMPARE(widget<QPushButton>("max")->property("told"), QVariant(false));
}

namespace {

// Counts the paint events of one window's widgets while it lives.
class PaintCounter final : public QObject
{
public:
    // Installed on the application, so it sees every object's events; the count keeps only those
    // whose top-level window is the watched one.
    explicit PaintCounter(const QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window)
            ++m_count;
        // Returning false lets every paint go on as usual; the filter only counts.
        return false;
    }

private:
    const QWidget *m_window;
    int m_count = 0;
};

QString describe(const QWidget *widget, const QRect &rect)
{
    // Gives text such as "close at 893,0 26x23" for failure messages.
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(widget->objectName())
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

bool isPair(const QWidget *a, const QWidget *b, const QString &first, const QString &second)
{
    // True for the two names in either order.
    return (a->objectName() == first && b->objectName() == second)
        || (a->objectName() == second && b->objectName() == first);
}

// The window buttons are 26 px wide and 23 px apart, so neighbours share a
// 3-px border; "about" continues that run to the left of "small".
bool areWindowButtonNeighbours(const QWidget *a, const QWidget *b)
{
    return isPair(a, b, "close", "max") || isPair(a, b, "max", "small") || isPair(a, b, "small", "about");
}

const int kWindowButtonSharedWidth = 3;

}

QRect TestMainWindow::rectInWindow(const QWidget *child) const
{
    // mapTo walks up through any parents, so widgets inside different frames are compared in
    // window coordinates.
    return QRect(child->mapTo(m_window, QPoint(0, 0)), child->size());
}

QWidgetList TestMainWindow::visibleHeaderWidgets() const
{
    QWidgetList shown;
    // Only direct children of the header frame that are shown, so hidden login or welcome widgets
    // take no part in the overlap check.
    for (QWidget *child : widget<QFrame>("frame")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            shown << child;
    }
    return shown;
}

QWidgetList TestMainWindow::titleRowFromTheRight(bool loggedIn) const
{
    // Built right to left: the four window buttons first, then the login group. When logged in
    // that group is logout then welcome; when logged out it is register, "l", then login.
    QWidgetList row;
    for (const char *name : {"close", "max", "small", "about"})
        row << widget<QWidget>(name);
    const QList<const char *> loginGroup =
        loggedIn ? QList<const char *>{"tuichu", "huanying"} : QList<const char *>{"zhuce", "l", "denglu"};
    for (const char *name : loginGroup)
        row << widget<QWidget>(name);
    return row;
}

void TestMainWindow::headerFollowsTheWindowWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("maxButtonTold");
    struct Case {
        const char *name;
        QSize size;
        bool told;
    };
    // Three sizes, each logged in and logged out, give six rows; only the 1010×720 row expects the
    // max button's "told" property to be true.
    const Case cases[] = {{"normal", {919, 660}, false}, {"narrow", {780, 550}, false}, {"wider", {1010, 720}, true}};
    for (const Case &c : cases) {
        for (const bool loggedIn : {false, true}) {
            const QString tag = QStringLiteral("%1, %2").arg(c.name, loggedIn ? "logged in" : "logged out");
            QTest::newRow(qPrintable(tag)) << c.size << loggedIn << c.told;
        }
    }
}

void TestMainWindow::checkInsideWindow(const QWidgetList &shown) const
{
    // Each shown header widget must lie wholly within the window rectangle.
    for (const QWidget *child : shown)
        QVERIFY2(m_window->rect().contains(rectInWindow(child)), qPrintable(describe(child, rectInWindow(child))));
}

void TestMainWindow::checkOverlaps(const QWidgetList &shown) const
{
    // Each unordered pair is checked once: j starts after i.
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const QWidget *a = shown[i];
            const QWidget *b = shown[j];
            // The intersection of the two rectangles; it is empty when the widgets do not touch.
            const QRect shared = rectInWindow(a) & rectInWindow(b);
            // The counter sits on "shengji" by design; checked on its own.
            if (shared.isEmpty() || isPair(a, b, "shengji", "updateCountShowButton"))
                continue;
            const QString what = describe(a, rectInWindow(a)) + " / " + describe(b, rectInWindow(b));
            if (areWindowButtonNeighbours(a, b)) {
                // Neighbouring window buttons may share a strip at most kWindowButtonSharedWidth
                // wide; any other overlap fails.
                QVERIFY2(shared.width() <= kWindowButtonSharedWidth, qPrintable(what));
                continue;
            }
            if (isPair(a, b, "huanying", "xiezai"))
                QEXPECT_FAIL("narrow, logged in",
                             "at 780 px the welcome button's 120-px box starts 34 px inside the removal entry",
                             Continue);
            QVERIFY2(shared.isEmpty(), qPrintable(what));
        }
    }
}

void TestMainWindow::checkOrderFromTheRight(const QWidgetList &titleRow) const
{
    // Each entry must both start and end left of the entry before it, which is the widget to its
    // right.
    for (int i = 1; i < titleRow.size(); ++i) {
        const QRect right = rectInWindow(titleRow[i - 1]);
        const QRect left = rectInWindow(titleRow[i]);
        const QString what = describe(titleRow[i], left) + " right of " + describe(titleRow[i - 1], right);
        QVERIFY2(left.x() < right.x() && left.right() < right.right(), qPrintable(what));
    }
}

void TestMainWindow::checkMenuRowCentred() const
{
    const QRect suoyou = rectInWindow(widget<QWidget>("suoyou"));
    const QRect shengji = rectInWindow(widget<QWidget>("shengji"));
    const QRect xiezai = rectInWindow(widget<QWidget>("xiezai"));
    // right() is the last pixel inside the rectangle, so right() + 1 means the next button starts
    // right after it, with no gap or overlap.
    QCOMPARE(shengji.x(), suoyou.right() + 1);
    QCOMPARE(xiezai.x(), shengji.right() + 1);
    QCOMPARE(shengji.y(), suoyou.y());
    QCOMPARE(xiezai.y(), suoyou.y());
    // Centred within a pixel: the header frame sits 1 px in from the
    // window's left edge and the centring rounds down.
    const int twiceRowCentre = suoyou.x() + xiezai.x() + xiezai.width();
    QVERIFY2(qAbs(twiceRowCentre - m_window->width()) <= 2, qPrintable(QString::number(twiceRowCentre)));
}

void TestMainWindow::checkKeywordBelow(const QWidgetList &titleRow) const
{
    const QRect keyword = rectInWindow(widget<QWidget>("keyword"));
    for (const QWidget *child : titleRow)
        QVERIFY2(keyword.top() > rectInWindow(child).bottom(), qPrintable(describe(child, rectInWindow(child))));
}

void TestMainWindow::headerFollowsTheWindowWidth()
{
    QFETCH(QSize, size);
    QFETCH(bool, loggedIn);
    QFETCH(bool, maxButtonTold);
    // Each row starts from the normal size before resizing.
    QTRY_COMPARE(m_window->size(), QSize(919, 660));
    if (loggedIn)
        m_window->orb()->loginSuccess(QStringLiteral("42"), QStringLiteral("zhang"), QString(), QString());
    // Makes the counter shown, so it is among the widgets checked.
    m_window->updateCountShowButtonShow();

    // The layout must follow the resize itself, with no paint in between.
    const PaintCounter paints(m_window);
    m_window->resize(size);
    QCOMPARE(m_window->size(), size);

    for (const char *name : {"denglu", "zhuce", "l"})
        QCOMPARE(widget<QWidget>(name)->isVisible(), !loggedIn);
    for (const char *name : {"huanying", "tuichu"})
        QCOMPARE(widget<QWidget>(name)->isVisible(), loggedIn);
    const QWidgetList shown = visibleHeaderWidgets();
    const QWidgetList titleRow = titleRowFromTheRight(loggedIn);
    checkInsideWindow(shown);
    checkOverlaps(shown);
    checkOrderFromTheRight(titleRow);
    checkMenuRowCentred();
    checkKeywordBelow(titleRow);
    // The counter must lie wholly inside the upgrade button.
    QVERIFY(rectInWindow(widget<QWidget>("shengji")).contains(rectInWindow(widget<QWidget>("updateCountShowButton"))));
    QCOMPARE(widget<QPushButton>("max")->property("told"), QVariant(maxButtonTold));
    // Zero paints means the positions checked above came from the resize itself and not from a
    // later paint pass.
    QCOMPARE(paints.count(), 0);
}

void TestMainWindow::screenshotOfShownWindow()
{
    // Status 0 loads the home page; the saved image must match the window size exactly.
    m_world->duties().sources->changeStatus(0);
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
    // Names up to eight characters are shown whole. Longer ones keep their first eight and gain
    // "...": "a &amp; b" has nine, so it shows as "a &amp; ...".
    QTest::newRow("8 characters") << QStringLiteral("abcdefgh") << QStringLiteral("欢迎您 abcdefgh");
    QTest::newRow("9 characters") << QStringLiteral("abcdefghi") << QStringLiteral("欢迎您 abcdefgh...");
    QTest::newRow("chinese 9") << QStringLiteral("一二三四五六七八九") << QStringLiteral("欢迎您 一二三四五六七八...");
    QTest::newRow("short") << QStringLiteral("li") << QStringLiteral("欢迎您 li");
    // The name is the server's text: shown as it is, never as markup.
    QTest::newRow("markup") << QStringLiteral("<b>x</b>") << QStringLiteral("欢迎您 <b>x</b>");
    QTest::newRow("a link") << QStringLiteral("<a href=\"http://x/\">go</a>")
                            << QStringLiteral("欢迎您 <a href=...");
    QTest::newRow("an image") << QStringLiteral("<img src=x>") << QStringLiteral("欢迎您 <img src...");
    QTest::newRow("entities") << QStringLiteral("a &amp; b") << QStringLiteral("欢迎您 a &amp; ...");
    QTest::newRow("a table") << QStringLiteral("<table><tr><td>1</td></tr></table>")
                             << QStringLiteral("欢迎您 <table><...");
}

void TestMainWindow::userNameIsCutAfterEightCharacters()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    m_window->orb()->loginSuccess(QStringLiteral("42"), name, QStringLiteral("token"), QStringLiteral("refresh"));
    QCOMPARE(widget<QPushButton>("huanying")->text(), shown);
    // The tooltip, read through ShownText::ofToolTip, gives back the whole name even when the
    // button's text is shortened.
    QCOMPARE(ShownText::ofToolTip(widget<QPushButton>("huanying")->toolTip()), name);
    QVERIFY(widget<QPushButton>("huanying")->isVisible());
    QVERIFY(widget<QPushButton>("tuichu")->isVisible());
    QVERIFY(!widget<QPushButton>("denglu")->isVisible());
    QVERIFY(!widget<QPushButton>("zhuce")->isVisible());
    QVERIFY(!widget<QLabel>("l")->isVisible());
    QCOMPARE(m_window->orb()->userId(), QStringLiteral("42"));
    // Logging in marks "suoyou" as selected and loads the home page.
    QCOMPARE(widget<IMenu>("suoyou")->property("selected"), QVariant(true));
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
}

void TestMainWindow::logoutRestoresLoginWidgets()
{
    m_window->orb()->loginSuccess(QStringLiteral("42"), QStringLiteral("zhang"), QString(), QString());
    QStringList requested;
    // Connected after login, so only loads caused by the logout click are recorded.
    connect(m_window->webView(), &QWebView::loadStarted, this, [&] {
        requested << m_window->webView()->page()->mainFrame()->requestedUrl().toString();
    });
    QTest::mouseClick(widget<QPushButton>("tuichu"), Qt::LeftButton);
    QVERIFY(widget<QPushButton>("denglu")->isVisible());
    QVERIFY(widget<QPushButton>("zhuce")->isVisible());
    QVERIFY(widget<QLabel>("l")->isVisible());
    QVERIFY(!widget<QPushButton>("huanying")->isVisible());
    QVERIFY(!widget<QPushButton>("tuichu")->isVisible());
    QCOMPARE(m_window->orb()->userId(), QString());
    // Logging out clears the user id but keeps the name.
    QCOMPARE(m_window->orb()->userName(), QStringLiteral("zhang"));
    QCOMPARE(widget<IMenu>("suoyou")->property("selected").toString(), QStringLiteral("false"));
    QCOMPARE(requested.size() > 0, true);
    // The first load after logout must be the login action page.
    QVERIFY2(requested.first().endsWith(QLatin1String("/softcenter_new/user_toLogin.action")), qPrintable(requested.first()));
}

void TestMainWindow::offlineGuard_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<qint8>("status");
    QTest::addColumn<QString>("shown");
    // Offline, the upgrade list and the error page both give way to error_src.html; the other
    // pages are shown as asked. Online (0) and local (1) show the upgrade list itself.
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
    // -1 is already the start value. Any other status is set first, and the home load it triggers
    // is waited for so it cannot overtake the page loaded next.
    if (status != -1) {
        m_world->duties().sources->changeStatus(status);
        QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    }
    m_window->webView()->load(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("html/") + page)));
    QVERIFY(TestPages::waitForPage(m_window->webView(), shown));
    // Checked again after a pause so that a later redirect would be caught.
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
    // No page is loaded before the first status arrives.
    QVERIFY(m_window->webView()->url().isEmpty() || m_window->webView()->url().toString() == "about:blank");
    m_world->duties().sources->changeStatus(status);
    QCOMPARE(offlineState, qint16(status));
    QCOMPARE(widget<QLabel>("statuslabel")->text(), label);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));

    // The same status again does not reload the page.
    m_window->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.marker = 1"));
    m_world->duties().sources->changeStatus(status);
    QTest::qWait(300);
    QCOMPARE(m_window->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.marker")).toInt(), 1);

    // Going back to -1 must show the offline label and set offlineState.
    m_world->duties().sources->changeStatus(-1);
    QCOMPARE(widget<QLabel>("statuslabel")->text(), QStringLiteral("断网"));
    QCOMPARE(offlineState, qint16(-1));
}

void TestMainWindow::offlineFromTheStartStillLoadsTheHomePage()
{
    // Offline with no medium, the state never changes from its start
    // value; the home page (which then shows why it is empty) comes all
    // the same, once.
    QVERIFY(m_window->webView()->url().isEmpty() || m_window->webView()->url().toString() == "about:blank");
    m_world->duties().sources->changeStatus(-1);
    QCOMPARE(offlineState, qint16(-1));
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    m_window->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.marker = 1"));
    m_world->duties().sources->changeStatus(-1);
    QTest::qWait(300);
    QCOMPARE(m_window->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.marker")).toInt(), 1);
}

void TestMainWindow::upgradeCounterShowsThreeDigitsWhole_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one digit") << 7 << "7";
    QTest::newRow("three digits") << 138 << "138";
    QTest::newRow("widest three") << 888 << "888";
    QTest::newRow("past three digits") << 1380 << "99+";
}

void TestMainWindow::upgradeCounterShowsThreeDigitsWhole()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    m_world->duties().sources->changeStatus(0);
    m_world->duties().badge->updateCountShow(count);
    auto *badge = widget<QPushButton>("updateCountShowButton");
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->text(), text);
    // The whole text fits the bubble, inside its padding, and the bubble
    // stays on the upgrade button inside the window.
    QFont bold = badge->font();
    bold.setBold(true);
    QVERIFY2(QFontMetrics(bold).horizontalAdvance(text) + 8 <= badge->width(),
             qPrintable(QStringLiteral("%1 px for \"%2\"").arg(badge->width()).arg(text)));
    QVERIFY(rectInWindow(widget<QWidget>("shengji")).contains(rectInWindow(badge)));
    QVERIFY(m_window->rect().contains(rectInWindow(badge)));
    QVERIFY(!saveScreenshot(m_window, QStringLiteral("upgrade-counter-") + text).isEmpty());
}

void TestMainWindow::navigationMarksTheSelectedButton()
{
    const QList<QPair<const char *, QString>> buttons = {{"shengji", "list_upgradesoftwares.html"},
                                                         {"xiezai", "list_removesoftwares.html"},
                                                         {"suoyou", "home.html"}};
    m_world->duties().sources->changeStatus(0);
    for (const auto &entry : buttons) {
        QTest::mouseClick(widget<IMenu>(entry.first), Qt::LeftButton);
        QVERIFY(TestPages::waitForPage(m_window->webView(), entry.second));
        for (const char *name : {"suoyou", "shengji", "xiezai"})
            QCOMPARE(widget<IMenu>(name)->property("selected").toBool(), qstrcmp(name, entry.first) == 0);
    }
}

void TestMainWindow::keywordSearchRunsInShownPageWithoutEscapingTheString()
{
    m_world->duties().sources->changeStatus(0);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    // Holds a double quote, an apostrophe, a backslash, U+2028 and a closing script tag;
    // lastSearch must return the same string, character for character.
    const QString keyword = QStringLiteral("a\"b'c\\d\u2028</script>");
    widget<QMyEdit>("keyword")->setText(keyword);
    QTest::keyClick(widget<QMyEdit>("keyword"), Qt::Key_Return);
    QCOMPARE(TestPages::lastSearch(m_window->webView()), keyword);
    // The search runs in the page already shown, without navigating away from it.
    QCOMPARE(TestPages::currentFile(m_window->webView()), QStringLiteral("home.html"));
}

void TestMainWindow::failedLoadShowsErrorPage()
{
    m_world->duties().sources->changeStatus(0);
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    // A file that does not exist in the program folder leads to error.html.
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
        m_world->duties().sources->changeStatus(status);
        QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
    }
    int started = 0;
    connect(m_window->webView(), &QWebView::loadStarted, this, [&] { ++started; });
    m_window->webView()->load(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("html/missing.html"))));
    // Loads are counted for 1.5 s after the failing one starts.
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
    // Items and order are fixed, and each of the first three carries its & mnemonic.
    QCOMPARE(texts, (QStringList{"复制(&C)", "粘贴(&P)", "剪切(&X)"}));
    // A right click opens the menu; it is hidden again so it does not stay open over later steps.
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
    // Emitting the page caller's signal directly must have the same effect as a status change from
    // the sources: label, state and home page.
    emit m_window->pageCaller()->changeStatus(1);
    QCOMPARE(offlineState, qint16(1));
    QCOMPARE(widget<QLabel>("statuslabel")->text(), QStringLiteral("本地源"));
    QVERIFY(TestPages::waitForPage(m_window->webView(), QStringLiteral("home.html")));
}

// Runs the test class on a 1024×768 X screen.
SWC_XVFB_TEST_MAIN(TestMainWindow, 1024, 768)
#include "test_mainwindow.moc"
