// Runs the start-up sequence inside the test process against a temporary
// program directory and a private system bus.
#include "PrivateSystemBus.h"
#include "TempProgramDir.h"
#include "TestPages.h"

#include "base/Globals.h"
#include "app/SearchActionFilter.h"
#include "app/ProgramServices.h"
#include "app/Startup.h"
#include "repo/SourceConnection.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSplashScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWebView>

#include <csignal>
#include <unistd.h>

namespace {

// Starts the program's start-up with the given arguments.
class StartupRun
{
public:
    // Builds a C-style argument vector the way a shell would hand it over: "swcenter" first, then
    // each argument as UTF-8. For example, {"firefox"} gives argc 2 and argv {"swcenter",
    // "firefox", nullptr}. The byte arrays, pointers and count are all members, so they stay alive
    // as long as the Startup that was given them.
    explicit StartupRun(const QStringList &arguments)
    {
        m_storage.append(QByteArrayLiteral("swcenter"));
        for (const QString &argument : arguments)
            m_storage.append(argument.toUtf8());
        // Iterates by non-const reference so that data() yields a writable char * into the array
        // held in m_storage. A copy would be freed at the end of the loop.
        for (QByteArray &argument : m_storage)
            m_argv.append(argument.data());
        // The vector ends with a null pointer, as argv does, but argc counts only the real
        // entries.
        m_argv.append(nullptr);
        m_argc = m_storage.size();
        m_startup = std::make_unique<Startup>(m_argc, m_argv.data());
    }

    // The reference is valid only while this StartupRun exists; every test keeps the run in scope
    // for as long as it uses the window.
    Startup &startup() { return *m_startup; }

private:
    QList<QByteArray> m_storage;
    QVector<char *> m_argv;
    int m_argc = 0;
    // Declared last so it is destroyed first, before the argument storage it points into.
    std::unique_ptr<Startup> m_startup;
};

// Lists the user tables of one SQLite file, sorted by name, so the result can be compared with a
// literal list written in alphabetical order. A file that cannot be opened gives an empty list.
QStringList tablesOf(const QString &file)
{
    QStringList tables;
    {
        // The handle lives in an inner scope so it is gone before removeDatabase. The fixed name
        // "inspect" can only be added again because each call removes it on the way out.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite_%' order by name"), db);
            while (query.next())
                tables << query.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return tables;
}

QStringList columnsOf(const QString &file, const QString &table)
{
    QStringList columns;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("pragma table_info(%1)").arg(table), db);
            while (query.next())
                columns << query.value(1).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return columns;
}

// Sent from this process's own bus connection, which stays on the bus: the
// program asks the bus which user sent a signal, and a sender that has
// already left (dbus-send) cannot be told.
bool sendSearchSignal(const QVariant &argument)
{
    // The signal goes to path "/", with the interface and the member the program's search filter
    // listens for.
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/"),
                                                      QStringLiteral("org.polkit.zudarivodidaravuz.interface"),
                                                      QStringLiteral("search_action"));
    // The type of the argument matters: a string is searched, while an integer is dropped, as the
    // tests below show.
    message << argument;
    // send() only reports that the message was queued, not that the program handled it, so callers
    // wait for its effects with QTRY macros.
    return QDBusConnection::systemBus().send(message);
}

// The same signal from a separate sender process, as root or as nobody;
// the sender stays on the bus for a while after sending.
class SearchSignalSender
{
public:
    // python3 with "-" reads its program from standard input, so the script text is written to the
    // process. The remaining arguments go to the script, the keywords after the "5". A script file
    // that cannot be read gives an empty program: python exits at once and waitUntilSent() then
    // fails.
    SearchSignalSender(bool asNobody, const QStringList &keywords)
    {
        // The script goes in on standard input: nobody may not be able to
        // read the source tree (a clone in a private folder, as /root is).
        QFile script(QStringLiteral(SWC_SOURCE_DIR "/tests/app/send_search_signal.py"));
        const QByteArray text = script.open(QIODevice::ReadOnly) ? script.readAll() : QByteArray();
        QStringList command = QStringList{QStringLiteral("/usr/bin/python3"), QStringLiteral("-"),
                                          QStringLiteral("5")}
            + keywords;
        // setpriv switches real and effective uid and gid to 65534 and drops the supplementary
        // groups. It then runs the python command, which stays in the argument list.
        if (asNobody)
            command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")}
                + command;
        // A directory every user can enter, so a sender running as 65534 does not start in a place
        // it may not read.
        m_process.setWorkingDirectory(QStringLiteral("/"));
        // Without setpriv, takeFirst() moves the interpreter path out of the list to become the
        // program, leaving "-", "5" and the keywords as its arguments.
        m_process.start(asNobody ? QStringLiteral("setpriv") : command.takeFirst(), command);
        m_process.write(text);
        // Closing the write channel gives python end of file, after which it runs the script.
        m_process.closeWriteChannel();
    }
    // Killing the sender takes it off the bus. The wait reaps it before the QProcess is destroyed.
    ~SearchSignalSender()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Polls for up to 10 s until "sent" appears on standard output or the process ends. It
    // succeeds only if the sender is still running at that point, so it is known to still be on
    // the bus when the program asks who sent the signal.
    bool waitUntilSent()
    {
        return QTest::qWaitFor([this] { return m_process.readAllStandardOutput().contains("sent")
                                               || m_process.state() == QProcess::NotRunning; }, 10000)
            && m_process.state() == QProcess::Running;
    }

private:
    QProcess m_process;
};

}

// QtTest calls initTestCase once, then init, one test function and cleanup for each test. The bus
// is shared by all tests, while the program directory is new for every one.
class TestStartup final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartCreatesEveryTable();
    void secondStartKeepsExistingTablesAndRows();
    void corruptDatabaseIsLeftAloneAndStartupGoesOn();
    void checkAnswerThatIsNoOtherProcessIsIgnored_data();
    void checkAnswerThatIsNoOtherProcessIsIgnored();
    void argumentsDecideVisibilityAndPendingKeyword_data();
    void argumentsDecideVisibilityAndPendingKeyword();
    void keywordArgumentIsSearchedAfterFirstPageLoad();
    void searchSignalShowsHiddenWindowAndSearches();
    void searchSignalWithoutStringIsIgnored();
    void searchSignalCountsOnlyFromTheProgramsOwnUser_data();
    void searchSignalCountsOnlyFromTheProgramsOwnUser();
    void searchKeywordIsCappedAndRaisesAreSpaced();
    void keywordCap_data();
    void keywordCap();
    void markerListensOnLoopbackOnly();
    void raiseRequestShowsHiddenWindow();
    void closingWithoutTasksEndsTheLoopWithZero();

private:
    // Started once in initTestCase. If that start fails, QtTest runs none of the test functions.
    PrivateSystemBus m_bus;
    // Held by pointer so init can create a fresh directory and cleanup can delete it between
    // tests.
    std::unique_ptr<TempProgramDir> m_dir;
};

void TestStartup::initTestCase()
{
    QVERIFY(m_bus.start());
}

// Each test gets an empty program directory holding the recording pages that TestPages::lastSearch
// and waitForPage read. The program is pointed at it, and the global offlineState is set back to
// -1 so no test sees what the one before left.
void TestStartup::init()
{
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    TestPages::writeRecordingPages(*m_dir);
    setProgramDir(m_dir->path());
    offlineState = -1;
}

// The directory is removed first, then the program's directory setting is cleared so nothing
// refers to the deleted path.
void TestStartup::cleanup()
{
    m_dir.reset();
    setProgramDir(QString());
}

// On an empty directory, prepare() must create each listed database file with exactly these
// tables. Most tables are checked only by name; three are also checked by column names or count.
void TestStartup::firstStartCreatesEveryTable()
{
    StartupRun run({});
    QCOMPARE(run.startup().prepare(), -1);

    // Paths are relative to the program directory. Each table list is in name order, as tablesOf
    // returns it.
    const QList<QPair<QString, QStringList>> expected = {
        {QStringLiteral("softwarecenter.db"), {QStringLiteral("orb_installed_software"), QStringLiteral("orb_setup")}},
        {QStringLiteral("softwarecenter2.db"), {QStringLiteral("isoftware")}},
        {QStringLiteral("softwarecenter3.db"), {QStringLiteral("orb_software_category")}},
        {QStringLiteral("data/searchlog.db"), {QStringLiteral("orb_searchlog")}},
        {QStringLiteral("data/comment.db"), {QStringLiteral("orb_commentstatus")}},
        {QStringLiteral("data/offlineappcomment.db"), {QStringLiteral("offlineappcomment")}},
    };
    for (const auto &file : expected) {
        QVERIFY2(QFile::exists(m_dir->filePath(file.first)), qPrintable(file.first));
        QCOMPARE(tablesOf(m_dir->filePath(file.first)), file.second);
    }
    const QStringList installedColumns = {
        "packageName", "softwareid", "title", "cv", "installedtime", "ignored", "nv", "size",
        "status", "lastusedtime", "cmd", "method", "categoryid", "sys", "short_desc", "record"};
    QCOMPARE(columnsOf(m_dir->filePath("softwarecenter.db"), "orb_installed_software"), installedColumns);
    QCOMPARE(columnsOf(m_dir->filePath("softwarecenter2.db"), "isoftware").size(), 31);
    QCOMPARE(columnsOf(m_dir->filePath("softwarecenter2.db"), "isoftware").last(), QStringLiteral("long_desc"));
    QCOMPARE(columnsOf(m_dir->filePath("data/offlineappcomment.db"), "offlineappcomment").first(),
             QStringLiteral("commentid"));
}

// The first run sits in its own scope, so its Startup is destroyed before the database is seeded.
// The second start must then keep both the table and the row it holds.
void TestStartup::secondStartKeepsExistingTablesAndRows()
{
    {
        StartupRun first({});
        QCOMPARE(first.startup().prepare(), -1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(m_dir->filePath("data/searchlog.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The two values fill the two columns of orb_searchlog. The row only survives if the
        // second start does not drop and recreate the table.
        QVERIFY(query.exec(QStringLiteral("insert into orb_searchlog values ('gimp', 1)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    StartupRun second({});
    QCOMPARE(second.startup().prepare(), -1);
    QVERIFY(second.startup().window());
    QCOMPARE(tablesOf(m_dir->filePath("data/searchlog.db")), QStringList{"orb_searchlog"});
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(m_dir->filePath("data/searchlog.db"));
    QVERIFY(db.open());
    QSqlQuery query(QStringLiteral("select keyword from orb_searchlog"), db);
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("gimp"));
    db.close();
}

// 4096 bytes of 'x' are not a valid SQLite file. prepare() must still return -1, and the file must
// be unchanged byte for byte, so start-up neither repairs nor replaces it.
void TestStartup::corruptDatabaseIsLeftAloneAndStartupGoesOn()
{
    const QByteArray garbage(4096, 'x');
    QVERIFY(m_dir->writeFile(QStringLiteral("softwarecenter.db"), garbage));
    StartupRun run({});
    QCOMPARE(run.startup().prepare(), -1);
    QFile file(m_dir->filePath("softwarecenter.db"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), garbage);
}

void TestStartup::checkAnswerThatIsNoOtherProcessIsIgnored_data()
{
    // Each answer is printed by check.sh. "%1" is replaced with the bystander's pid: for a pid of
    // 4242 the first row prints "-4242".
    QTest::addColumn<QByteArray>("answer");
    // "-<pgid>" would signal a whole process group ("-1": every process).
    QTest::newRow("process group") << QByteArray("-%1");
    // The script's parent is the starting instance itself.
    QTest::newRow("own pid") << QByteArray("$PPID");
}

// The bystander runs under setsid, so its process group id equals its pid. QTRY_COMPARE waits
// until setsid has made it so. After start-up the bystander must still be running, and the window
// must exist, so neither answer ended anything.
void TestStartup::checkAnswerThatIsNoOtherProcessIsIgnored()
{
    QFETCH(QByteArray, answer);
    // A bystander in a process group of its own: it must not be signalled.
    QProcess bystander;
    bystander.start(QStringLiteral("setsid"), {QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(bystander.waitForStarted());
    const pid_t pid = pid_t(bystander.processId());
    QTRY_COMPARE(::getpgid(pid), pid);
    answer.replace("%1", QByteArray::number(qint64(pid)));
    // check.sh in the program directory is what start-up runs and reads. The line it prints is the
    // answer under test.
    QVERIFY(m_dir->writeFile(QStringLiteral("check.sh"), "#!/bin/sh\necho " + answer + "\n"));

    StartupRun run({});
    QCOMPARE(run.startup().prepare(), -1);
    QVERIFY(run.startup().window());
    QTest::qWait(100);
    QCOMPARE(bystander.state(), QProcess::Running);
    bystander.kill();
    bystander.waitForFinished();
}

void TestStartup::argumentsDecideVisibilityAndPendingKeyword_data()
{
    // Only the first argument counts. "-hidden" hides the window but is still stored as the
    // pending keyword, and any other first argument keeps the window visible.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("pendingFlag");
    QTest::addColumn<QString>("pendingKeyword");
    QTest::newRow("no argument") << QStringList() << true << false << QString();
    QTest::newRow("-hidden") << QStringList{"-hidden"} << false << true << QStringLiteral("-hidden");
    QTest::newRow("keyword") << QStringList{"firefox"} << true << true << QStringLiteral("firefox");
    QTest::newRow("only the first argument") << QStringList{"gimp", "-hidden"} << true << true << QStringLiteral("gimp");
}

void TestStartup::argumentsDecideVisibilityAndPendingKeyword()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, visible);
    QFETCH(bool, pendingFlag);
    QFETCH(QString, pendingKeyword);

    StartupRun run(arguments);
    QElapsedTimer elapsed;
    elapsed.start();
    // prepare() takes at least one second whether the window is shown or hidden.
    QCOMPARE(run.startup().prepare(), -1);
    // The one-second wait happens in both modes.
    QVERIFY(elapsed.elapsed() >= 1000);
    MainWindow *window = run.startup().window();
    QVERIFY(window);
    QCOMPARE(window->isVisible(), visible);
    QCOMPARE(window->emitOnKeyword(), pendingFlag);
    if (pendingFlag)
        QCOMPARE(window->pendingKeyword(), pendingKeyword);
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    // Closing the last window must not quit the application by itself.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    // The splash and its image are gone once the start is over, shown or not.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *widget : QApplication::allWidgets())
        QVERIFY2(!qobject_cast<QSplashScreen *>(widget), "the splash outlived the start");
    // No page is loaded until the connection status is first set.
    QVERIFY(window->webView()->url().isEmpty() || window->webView()->url().toString() == "about:blank");
}

// The keyword waits until the connection status is first set. changeStatus(0) triggers the load of
// home.html, the search runs after that load, and the pending flag is then cleared so it runs only
// once.
void TestStartup::keywordArgumentIsSearchedAfterFirstPageLoad()
{
    StartupRun run({QStringLiteral("firefox")});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();
    // The connection is reported some time after the window is up; until
    // then nothing is loaded and the search waits.
    QTest::qWait(1000);
    QVERIFY(window->webView()->url().isEmpty() || window->webView()->url().toString() == "about:blank");
    QVERIFY(window->emitOnKeyword());
    run.startup().programServices()->duties().sources->changeStatus(0);
    QVERIFY(TestPages::waitForPage(window->webView(), QStringLiteral("home.html")));
    QTRY_COMPARE(TestPages::lastSearch(window->webView()), QStringLiteral("firefox"));
    QVERIFY(!window->emitOnKeyword());
}

// A string signal both shows the hidden window and searches the text. Non-ASCII characters must
// arrive intact.
void TestStartup::searchSignalShowsHiddenWindowAndSearches()
{
    StartupRun run({QStringLiteral("-hidden")});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();
    QVERIFY(!window->isVisible());

    QVERIFY(sendSearchSignal(QStringLiteral("gimp 图像")));
    QTRY_VERIFY(window->isVisible());
    QVERIFY(TestPages::waitForPage(window->webView(), QStringLiteral("home.html")));
    QTRY_COMPARE(TestPages::lastSearch(window->webView()), QStringLiteral("gimp 图像"));
}

// An integer argument must leave the window hidden and load nothing. A string sent afterwards must
// still work, so the bad signal did not disable the filter.
void TestStartup::searchSignalWithoutStringIsIgnored()
{
    StartupRun run({QStringLiteral("-hidden")});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();

    QVERIFY(sendSearchSignal(qint32(5)));
    QTest::qWait(1000);
    QVERIFY(!window->isVisible());
    QVERIFY(window->webView()->url().isEmpty() || window->webView()->url().toString() == "about:blank");

    // The filter is still in place for a proper signal.
    QVERIFY(sendSearchSignal(QStringLiteral("vlc")));
    QTRY_VERIFY(window->isVisible());
    QTRY_COMPARE(TestPages::lastSearch(window->webView()), QStringLiteral("vlc"));
}

void TestStartup::searchSignalCountsOnlyFromTheProgramsOwnUser_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("a sender of the program's own user") << false;
    QTest::newRow("a sender of another user") << true;
}

// The expected debug line names the sender's unique bus name and the program's own uid. It is
// registered before the sender starts, so the logged reason is checked along with the result.
void TestStartup::searchSignalCountsOnlyFromTheProgramsOwnUser()
{
    QFETCH(bool, asNobody);
    StartupRun run({QStringLiteral("-hidden")});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();
    if (asNobody)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             "^search_action ignored: sender \"?:1\\.\\d+\"? runs as uid 65534 not as %1$")
                                                                .arg(::getuid())));
    // The sender stays on the bus: only its user decides.
    SearchSignalSender sender(asNobody, {QStringLiteral("gimp")});
    QVERIFY(sender.waitUntilSent());
    if (!asNobody) {
        QTRY_VERIFY(window->isVisible());
        QTRY_COMPARE(TestPages::lastSearch(window->webView()), QStringLiteral("gimp"));
        return;
    }
    // After 1.5 s nothing may have happened: the window is hidden, no page is loaded, and the
    // pending keyword is still the one the arguments set.
    QTest::qWait(1500);
    QVERIFY(!window->isVisible());
    QVERIFY(window->webView()->url().isEmpty() || window->webView()->url().toString() == "about:blank");
    QCOMPARE(window->pendingKeyword(), QStringLiteral("-hidden")); // as the start left it
}

// The first signal is searched, capped to maxKeywordLength; 150 copies of one BMP character are
// 150 UTF-16 units. The second signal comes within the raise interval and is dropped with the
// logged message. Comparing with left(100) after the interval shows that "second" was never
// searched.
void TestStartup::searchKeywordIsCappedAndRaisesAreSpaced()
{
    StartupRun run({QStringLiteral("-hidden")});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();
    const QString longKeyword = QString(150, QChar(0x56fe)); // 图
    QTest::ignoreMessage(QtDebugMsg, "search_action ignored: the window was raised less than 1000 ms ago");
    // Two raises at once: the second is dropped.
    QVERIFY(sendSearchSignal(longKeyword));
    QVERIFY(sendSearchSignal(QStringLiteral("second")));
    QTRY_VERIFY(window->isVisible());
    QVERIFY(TestPages::waitForPage(window->webView(), QStringLiteral("home.html")));
    QTRY_COMPARE(TestPages::lastSearch(window->webView()), longKeyword.left(SearchActionFilter::maxKeywordLength));
    // Waiting the full interval makes the next raise count, which the "third" signal then checks.
    QTest::qWait(SearchActionFilter::minRaiseIntervalMs);
    QCOMPARE(TestPages::lastSearch(window->webView()), longKeyword.left(100));
    // Once the interval has passed the next raise counts.
    QVERIFY(sendSearchSignal(QStringLiteral("third")));
    QTRY_COMPARE(TestPages::lastSearch(window->webView()), QStringLiteral("third"));
}

void TestStartup::keywordCap_data()
{
    // Keywords are capped at 100 UTF-16 units without splitting a character. 99 'k' plus a
    // two-unit emoji is 101 units, and cutting at 100 would leave half the pair, so only the 99
    // 'k' remain. 98 'k' plus the emoji plus 'x' keeps the whole emoji and drops only the 'x'.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("searched");
    const QString hundred(100, QLatin1Char('k'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    QTest::newRow("short") << "vlc" << "vlc";
    QTest::newRow("exactly 100") << hundred << hundred;
    QTest::newRow("101") << hundred + QStringLiteral("x") << hundred;
    QTest::newRow("never half a character") << QString(99, QLatin1Char('k')) + emoji << QString(99, QLatin1Char('k'));
    QTest::newRow("a whole character at the end") << QString(98, QLatin1Char('k')) + emoji + QStringLiteral("x")
                                                  << QString(98, QLatin1Char('k')) + emoji;
}

void TestStartup::keywordCap()
{
    QFETCH(QString, keyword);
    QFETCH(QString, searched);
    // cappedKeyword is static, so it is checked without starting anything.
    QCOMPARE(SearchActionFilter::cappedKeyword(keyword), searched);
}

void TestStartup::markerListensOnLoopbackOnly()
{
    // A port of its own: tests running beside this one may hold 8689.
    qputenv("SWCENTER_MARKER_PORT", "0");
    StartupRun run({QStringLiteral("-hidden")});
    const int prepared = run.startup().prepare();
    qunsetenv("SWCENTER_MARKER_PORT");
    QCOMPARE(prepared, -1);
    const QTcpServer *marker = run.startup().marker();
    QVERIFY(marker && marker->isListening());
    QCOMPARE(marker->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    // Reached on 127.0.0.1; on any other address of the machine (127.0.0.2
    // stands for them: a socket on 0.0.0.0 would take it) nobody answers.
    const quint16 port = marker->serverPort();
    QTcpSocket loopback;
    loopback.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(loopback.waitForConnected(3000));
    QTcpSocket other;
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
    QVERIFY(!other.waitForConnected(3000));
    // A refused connection shows that nothing listens on that address, as opposed to a timeout.
    QCOMPARE(other.error(), QAbstractSocket::ConnectionRefusedError);
    // With the variable unset, markerPort() gives the default kMarkerPort.
    QCOMPARE(Startup::markerPort(), quint16(Startup::kMarkerPort));
}

void TestStartup::raiseRequestShowsHiddenWindow()
{
    StartupRun run({QStringLiteral("-hidden")});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();
    QVERIFY(!window->isVisible());
    ::raise(SIGUSR1);
    QTRY_VERIFY(window->isVisible());
    // The window must come back in its normal state, neither minimized nor maximized.
    QVERIFY(!(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)));
}

void TestStartup::closingWithoutTasksEndsTheLoopWithZero()
{
    StartupRun run({});
    QCOMPARE(run.startup().prepare(), -1);
    MainWindow *window = run.startup().window();
    // The window is closed from inside the event loop that exec() runs. Passing the window as
    // context drops the timer if the window is destroyed first.
    QTimer::singleShot(100, window, [window] { window->close(); });
    // With no tasks running, closing the window ends the loop with 0, and window() is null
    // afterwards.
    QCOMPARE(run.startup().exec(), 0);
    QVERIFY(!run.startup().window());
}

// QTEST_MAIN creates the QApplication that the widgets and the web view need. The moc output is
// included because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
