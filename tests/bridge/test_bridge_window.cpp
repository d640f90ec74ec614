// The main window's page slots `Orb` as pages reach them: button states,
// the window's own task list with a recording worker, links, account,
// the comment box's clipboard menu, which pages get the window objects,
// and hostile texts in every call the program builds.
#include "BridgeFixture.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "bridge/PageScriptCaller.h"
#include "bridge/QTCallJS.h"
#include "store/SoftwareDao.h"
#include "store/UserTaskDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/TaskInfo.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// Answers every HTTP request with one page.
class PageServer : public QTcpServer
{
public:
    // The page body is captured by value into both lambdas. Each readyRead drops whatever request
    // bytes arrived and answers with the whole page, then closes the connection.
    explicit PageServer(const QByteArray &body = "<html><body>remote</body></html>")
    {
        // One newConnection signal can stand for several queued sockets, so the loop drains them
        // all.
        connect(this, &QTcpServer::newConnection, this, [this, body] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The socket is the context object, so this connection goes away with the socket.
                connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                    socket->readAll();
                    // Content-Length is the byte size of the body. The default body of 32 bytes
                    // gives "Content-Length: 32" followed by the blank line and the page.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        // Without a port argument, listen picks a free port on the loopback address. origin()
        // reads that port back.
        listen(QHostAddress::LocalHost);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Quotes text with the program's own script-string encoder, so the calls these tests build go
// through the same quoting that the program uses for its page calls.
QString literal(const QString &text)
{
    return PageScriptCaller::scriptString(text);
}

}

// init gives each test function a new fixture with three entries and a recording worker.
// pageOfKind starts the two page servers on first use, and cleanup puts serverBaseUrl back.
class TestBridgeWindow final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonStatesComeInFiveListsInOrder();
    // Each _data slot supplies the rows that the slot of the same name runs once per row.
    void windowObjectsOnlyInTrustedPages_data();
    void windowObjectsOnlyInTrustedPages();
    void serverPagesReachOnlyTheAccountSlots();
    void loadURLOpensOnlyProgramAndServerPages_data();
    void loadURLOpensOnlyProgramAndServerPages();
    void scriptCallsReachOnlyProgramPages_data();
    void scriptCallsReachOnlyProgramPages();
    void taskListRunsOneTaskAtATimeThroughTheEngine();
    void aPackageNameCannotAddAWorkerCommand();
    void cancellingWaitingAndRunningTasks();
    void recoveredTasksAreQueuedWithTheirVersions();
    void listPagesAndIgnoring();
    void accountAndLinks_data();
    void accountAndLinks();
    void clipboardMenu();
    void hostileTextsReachThePageIntact_data();
    void hostileTextsReachThePageIntact();
    void processCheck();

private:
    // Returns the arguments of each recorded page call whose name matches, in recording order,
    // with the name itself dropped.
    QVariantList callsNamed(const QString &name) const;
    // A page of the given kind: "program" (html/probe.html), "server",
    // "other" (another origin), "outside" (a file outside the program),
    // "images" (a page in the downloaded images folder), "programdir" (a
    // page in the program directory but outside html/), "link" (a link in
    // html/ to the images folder). Servers and folders live as long as the
    // test function.
    QUrl pageOfKind(const QString &kind);

    // Created on the first pageOfKind call. Its origin plus "/softcenter_new" becomes
    // serverBaseUrl for the rest of the test function.
    std::unique_ptr<PageServer> m_server;
    // Serves the same page as m_server on another port, so it has the same paths under a different
    // origin.
    std::unique_ptr<PageServer> m_other;
    // A temporary folder away from the program path. The "outside" pages are written here.
    QTemporaryDir m_outside;
    // The serverBaseUrl that pageOfKind replaced. cleanup restores it only when a server was
    // started.
    QString m_savedBase;

    std::unique_ptr<BridgeFixture> m_fixture;
};

void TestBridgeWindow::init()
{
    // The tests use the first field of each entry, swc-a, swc-b and swc-c, as package names.
    m_fixture = std::make_unique<BridgeFixture>(QList<BridgeFixture::Entry>{
        {"swc-a", "utils", "first"}, {"swc-b", "utils", "second"}, {"swc-c", "games", "third"}});
    // A failed QVERIFY in init skips the test function, and QVERIFY2 prints the fixture's own
    // error text.
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->errorString()));
    // The task tests depend on this worker: it records each line it gets and answers with what
    // setWorkerResponses set.
    QVERIFY(m_fixture->useRecordingWorker());
}

void TestBridgeWindow::cleanup()
{
    // Dropping the fixture here means the next init builds a new window and a new fixture.
    m_fixture.reset();
    // Servers exist only if pageOfKind ran. Only then was m_savedBase filled and serverBaseUrl
    // changed.
    if (m_server) {
        // Without this, later test functions would still point serverBaseUrl at a server that is
        // about to close.
        serverBaseUrl = m_savedBase;
        m_server.reset();
        // m_other is always created together with m_server, so it is released with it.
        m_other.reset();
    }
}

QVariantList TestBridgeWindow::callsNamed(const QString &name) const
{
    QVariantList found;
    // Each recorded call is a list with the function name at index 0 and its arguments after it.
    // For example, ["removeTr", "15"] is kept as ["15"].
    for (const QVariant &call : m_fixture->calls()) {
        if (call.toList().value(0).toString() == name)
            found << QVariant(call.toList().mid(1));
    }
    return found;
}

void TestBridgeWindow::buttonStatesComeInFiveListsInOrder()
{
    // The third argument of installedRow is the state that updateButtunStatus reports back. Here
    // the four rows hold 3, 2, 5 and 7.
    SoftwareDao dao;
    QVERIFY(dao.insert(BridgeFixture::installedRow("p-installed", 1, 3)));
    QVERIFY(dao.insert(BridgeFixture::installedRow("p-installing", 2, 2)));
    QVERIFY(dao.insert(BridgeFixture::installedRow("p-removing", 3, 5)));
    QVERIFY(dao.insert(BridgeFixture::installedRow("p-upgradable", 4, 7)));
    QVERIFY(m_fixture->createWindow());

    // An empty list of names produces no page call at all.
    m_fixture->js("Orb.checkSoftwareStatus([])");
    QCOMPARE(m_fixture->calls().size(), 0);

    // The request order is mixed up on purpose. The expected calls come grouped by state in the
    // fixed order 3, 2, unknown, 5, 7. A package with no row is reported with state 1 and -1 as
    // its last value.
    m_fixture->js("Orb.checkSoftwareStatus(['p-upgradable', 'p-unknown', 'p-removing', 'p-installing', "
                  "'p-installed'])");
    const QVariantList expected{QVariantList{"p-installed", 3, 4}, QVariantList{"p-installing", 2, 4},
                                QVariantList{"p-unknown", 1, -1}, QVariantList{"p-removing", 5, 4},
                                QVariantList{"p-upgradable", 7, 4}};
    // QJsonDocument turns every number into a double and writes 3 as "3". Comparing the JSON text
    // therefore compares values, whatever numeric variant type the page recorded.
    QCOMPARE(QJsonDocument::fromVariant(callsNamed("updateButtunStatus")).toJson(),
             QJsonDocument::fromVariant(expected).toJson());
}

QUrl TestBridgeWindow::pageOfKind(const QString &kind)
{
    // Every served or written page is the same probe page, so the same probe script runs whatever
    // the origin.
    const QByteArray page = BridgeFixture::probePageHtml().toUtf8();
    // The servers start once per test function. The first call also points serverBaseUrl at
    // m_server.
    if (!m_server) {
        m_server = std::make_unique<PageServer>(page);
        m_other = std::make_unique<PageServer>(page);
        m_savedBase = serverBaseUrl;
        serverBaseUrl = m_server->origin() + QStringLiteral("/softcenter_new");
    }
    const QString program = m_fixture->programPath();
    // Creates the parent folders and writes the page. It returns an empty QUrl when the file
    // cannot be opened or nothing is written, and the callers' isValid check catches that.
    const auto writePage = [&](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(page) > 0 ? QUrl::fromLocalFile(path) : QUrl();
    };
    if (kind == "program")
        return QUrl::fromLocalFile(program + "/html/probe.html");
    // The path lies under serverBaseUrl, so the page counts as a publishing-server page served by
    // m_server.
    if (kind == "server")
        return QUrl(serverBaseUrl + "/user_toLogin.action");
    // The same path as "server", but on the other port. Only the origin differs.
    if (kind == "other")
        return QUrl(m_other->origin() + "/softcenter_new/user_toLogin.action");
    if (kind == "outside")
        return writePage(m_outside.filePath("page.html"));
    // A file written under the program's data/images folder, not under html/.
    if (kind == "images")
        return writePage(program + "/data/images/swc-a/page.html");
    if (kind == "programdir")
        return writePage(program + "/page.html");
    // The real file lies in the images folder, and only a symbolic link sits in html/. A check
    // that looks only at the path's folder would let this page through.
    if (kind == "link") {
        writePage(program + "/data/images/swc-b/page.html");
        // QFile::link fails when the link name already exists, so any link left by an earlier row
        // is removed first.
        QFile::remove(program + "/html/linked.html");
        QFile::link(program + "/data/images/swc-b/page.html", program + "/html/linked.html");
        return QUrl::fromLocalFile(program + "/html/linked.html");
    }
    // Unknown kinds give an empty URL. loadURLOpensOnlyProgramAndServerPages then passes its raw
    // target text instead.
    return QUrl();
}

void TestBridgeWindow::windowObjectsOnlyInTrustedPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("objects");
    // The second column is "typeof QT,typeof Orb" as the loaded page sees them. "object" means the
    // window added that object to the page, and "undefined" means it did not.
    QTest::newRow("program page") << "program" << "object,object";
    // Fetched over the network: only the narrow account object.
    QTest::newRow("publishing server page") << "server" << "undefined,object";
    QTest::newRow("page of another origin") << "other" << "undefined,undefined";
    QTest::newRow("local file outside the program") << "outside" << "undefined,undefined";
    QTest::newRow("page in the downloaded images") << "images" << "undefined,undefined";
    QTest::newRow("program directory outside html") << "programdir" << "undefined,undefined";
    QTest::newRow("link in html to the images") << "link" << "undefined,undefined";
}

void TestBridgeWindow::windowObjectsOnlyInTrustedPages()
{
    QFETCH(QString, page);
    QFETCH(QString, objects);
    QVERIFY(m_fixture->createWindow());
    const QUrl url = pageOfKind(page);
    // Fails here when writePage could not write the file.
    QVERIFY(url.isValid());
    QVERIFY(m_fixture->loadPage(url));
    QCOMPARE(m_fixture->js("typeof QT + ',' + typeof Orb").toString(), objects);
}

void TestBridgeWindow::serverPagesReachOnlyTheAccountSlots()
{
    QVERIFY(m_fixture->createWindow());
    QVERIFY(m_fixture->loadPage(pageOfKind("server")));
    // Every function the page can reach through its objects: the account
    // slots and what every QObject shows.
    const QString reachable = m_fixture
                                  ->js("(function () { var names = [];"
                                       " for (var name in Orb) {"
                                       "   var plain = name.split('(')[0];"
                                       "   if (typeof Orb[name] === 'function' && names.indexOf(plain) < 0)"
                                       "     names.push(plain); }"
                                       " return names.sort().join(','); })()")
                                  .toString();
    // Only the four account functions are reachable, plus deleteLater, destroyed and
    // objectNameChanged, which every QObject shows.
    QCOMPARE(reachable, QStringLiteral("deleteLater,destroyed,getUserID,getUserName,geturls,loginSuccess,"
                                       "objectNameChanged"));
    // Those do no harm: the object outlives a deleteLater() and answers on.
    m_fixture->js("Orb.deleteLater(); Orb.destroyed(); Orb.objectNameChanged('x')");
    // Delivers pending deferred deletes at once, so a deleteLater that took effect would show
    // before the reload.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
    // After the reload the page must still get a working Orb.
    QVERIFY(m_fixture->loadPage(pageOfKind("server")));
    QCOMPARE(m_fixture->js("typeof Orb.getUserID").toString(), QStringLiteral("function"));
    // Each of these program-page slots must be absent from the object a server page gets.
    for (const char *slot : {"openApp", "openSoftware", "installSoftware", "uninstallSoftware", "loadURL",
                             "addRepository", "update", "changeStatus", "close", "hide"})
        QCOMPARE(m_fixture->js(QStringLiteral("typeof Orb.%1").arg(slot)).toString(), QStringLiteral("undefined"));
    QCOMPARE(m_fixture->js("typeof QT").toString(), QStringLiteral("undefined"));
    // The narrow object answers geturls with the same text as the window's own object.
    QCOMPARE(m_fixture->js("Orb.geturls()").toString(), m_fixture->window()->orb()->geturls());

    // The login page's own work still gets done.
    QSignalSpy loaded(m_fixture->view(), &QWebView::loadFinished);
    m_fixture->js("Orb.loginSuccess('u-7', '小红', 'token', 'refresh')");
    QCOMPARE(m_fixture->window()->orb()->userId(), QStringLiteral("u-7"));
    QCOMPARE(m_fixture->window()->orb()->userName(), QStringLiteral("小红"));
    QVERIFY(loaded.wait(10000)); // the home page opens
    QVERIFY(m_fixture->view()->url().toString().endsWith("home.html"));
}

void TestBridgeWindow::loadURLOpensOnlyProgramAndServerPages_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");
    QTest::newRow("program page") << "program" << true;
    QTest::newRow("publishing server page") << "server" << true;
    QTest::newRow("page of another origin") << "other" << false;
    QTest::newRow("local file outside the program") << "outside" << false;
    QTest::newRow("page in the downloaded images") << "images" << false;
    QTest::newRow("program directory outside html") << "programdir" << false;
    QTest::newRow("link in html to the images") << "link" << false;
    // A javascript: address must neither load nor run. window.pwned is checked below.
    QTest::newRow("script address") << "javascript:window.pwned=1" << false;
    // A relative address is refused as well, even though the file exists in html/.
    QTest::newRow("relative address") << "probe.html" << false;
}

void TestBridgeWindow::loadURLOpensOnlyProgramAndServerPages()
{
    QFETCH(QString, target);
    QFETCH(bool, opened);
    QVERIFY(m_fixture->createWindow());
    // The probe page is shown; another program page makes a load visible.
    const QUrl url = target == "program" ? QUrl::fromLocalFile(m_fixture->programPath() + "/html/log.html")
                                         : pageOfKind(target);
    // pageOfKind gives no URL for the raw rows, so their target text is passed as is.
    const QString text = url.isEmpty() ? target : url.toString();
    // A refused load must leave the view on this URL.
    const QUrl before = m_fixture->view()->url();
    QSignalSpy started(m_fixture->view(), &QWebView::loadStarted);
    QSignalSpy finished(m_fixture->view(), &QWebView::loadFinished);
    // Called on the C++ object directly, so the check covers loadURL itself and not just which
    // pages can reach it.
    m_fixture->window()->orb()->loadURL(text);
    if (opened) {
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_fixture->view()->url(), url);
    } else {
        // A refusal emits nothing to wait on. The test waits 300 ms and then checks that no load
        // even started.
        QTest::qWait(300);
        QCOMPARE(started.count(), 0);
        QCOMPARE(m_fixture->view()->url(), before);
        // When the script never ran, window.pwned reads back as an invalid or null variant.
        QVERIFY(!m_fixture->js("window.pwned").isValid() || m_fixture->js("window.pwned").isNull());
    }
}

void TestBridgeWindow::scriptCallsReachOnlyProgramPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("reached");
    QTest::newRow("program page") << "program" << true;
    QTest::newRow("publishing server page") << "server" << false;
    QTest::newRow("page of another origin") << "other" << false;
    QTest::newRow("page in the downloaded images") << "images" << false;
}

void TestBridgeWindow::scriptCallsReachOnlyProgramPages()
{
    QFETCH(QString, page);
    QFETCH(bool, reached);
    // A row with state 7 gives the lists and button calls below something to report.
    QVERIFY(SoftwareDao().insert(BridgeFixture::installedRow("swc-a", 1, 7)));
    QVERIFY(m_fixture->createWindow());
    QVERIFY(m_fixture->loadPage(pageOfKind(page)));
    // Calls recorded while the page loaded are dropped, so only the calls below are counted.
    m_fixture->clearCalls();

    // Every path by which the program calls into the shown page: task
    // records and the rest (QTCallJS), lists and button states (the page
    // script caller), the window's task rows (its task manager), the search.
    MainWindow *window = m_fixture->window();
    // One task record given as JSON text.
    window->pageCaller()->receiveAllMSGsFromQT(QStringLiteral("[{\"software\":\"swc-a\"}]"));
    window->pageCaller()->checkSoftwareStatus();
    window->pageCaller()->clipboardPaste(QStringLiteral("secret"));
    window->pageCaller()->listUpgradeSoftwares();
    window->orb()->initUpdatePage();
    window->orb()->updateIgnoreNum();
    window->orb()->checkSoftwareStatus({QStringLiteral("swc-a")});
    // 99 is in no list, yet the page is still told to drop that row.
    window->orb()->cancelTask(QStringLiteral("99"));
    window->findChild<QLineEdit *>("keyword")->setText(QStringLiteral("kw"));
    // Calls the return-pressed slot by name through the meta-object system, as the line edit's own
    // signal would. The search text "kw" goes to searchSoftwares.
    QMetaObject::invokeMethod(window, "on_keyword_returnPressed");

    // The expected call names in the order the program makes them, one per path above.
    const QStringList expected{"receiveAllMSGsFromQT", "_checkSoftwareStatus", "clipboardPaste",
                               "listUpgradeSoftwares", "initUpdateSoftwares", "updateIgnoreNum",
                               "updateButtunStatus", "removeTr", "searchSoftwares"};
    QStringList seen;
    for (const QVariant &call : m_fixture->calls())
        seen << call.toList().value(0).toString();
    // removeDuplicates keeps each name's first occurrence, so the order of first calls is checked
    // and repeats collapse.
    seen.removeDuplicates();
    // A page that is not a program page must get none of these calls.
    QCOMPARE(seen, reached ? expected : QStringList());
}

void TestBridgeWindow::taskListRunsOneTaskAtATimeThroughTheEngine()
{
    // Only "install swc-a" has answers: an in-progress line, then a success line. "install swc-b"
    // gets none, so swc-b stays running.
    QVERIFY(m_fixture->setWorkerResponses(
        {{"install swc-a", {"install;swc-a;inprogress;100;1000;10;10;yes;yes", "install;swc-a;success;;;;100;no;no"}}}));
    QVERIFY(m_fixture->createWindow());
    QPushButton *count = m_fixture->window()->findChild<QPushButton *>("taskCountButton");
    QVERIFY(count);

    // The first call passes a version and the second does not.
    m_fixture->js("Orb.installSoftware('1', 'swc-a', '1.0'); Orb.installSoftware('2', 'swc-b')");
    const TaskList &list = m_fixture->window()->orb()->taskManager().taskList();
    QCOMPARE(list.size(), 2);
    // The page's ids '1' and '2' are not used. The list numbers its tasks starting from 15.
    QCOMPARE(list.tasks().at(0)->id, QStringLiteral("15"));
    QCOMPARE(list.tasks().at(1)->id, QStringLiteral("16"));
    // Only one task runs at a time, so swc-b waits until swc-a is done.
    QCOMPARE(list.tasks().at(1)->started, false);

    // swc-a succeeds; swc-a leaves the list and swc-b starts.
    QVERIFY(m_fixture->waitForWorkerLines(2));
    // The swc-b install is sent only after swc-a's success line. Two lines in this order show the
    // tasks ran one after the other.
    QCOMPARE(m_fixture->workerLines().mid(0, 2), (QStringList{"install swc-a", "install swc-b"}));
    // The task leaves the list when the worker's answer arrives, which happens after the worker
    // lines are written, so QTRY polls for it.
    QTRY_COMPARE(list.size(), 1);
    QCOMPARE(list.tasks().at(0)->id, QStringLiteral("16"));
    QVERIFY(list.tasks().at(0)->started);
    // The count button shows how many tasks are left and stays visible while any remain.
    QCOMPARE(count->text(), QStringLiteral("1"));
    QVERIFY(!count->isHidden());
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"15"}}));
    // swc-a's row now holds state 3, and swc-b's holds 2, the same values the button test uses for
    // installed and installing rows.
    QCOMPARE(SoftwareDao().findByPackageName("swc-a").status, qint16(3));
    QCOMPARE(SoftwareDao().findByPackageName("swc-b").status, qint16(2));

    // The page gets the list with the rows' values.
    m_fixture->clearCalls();
    m_fixture->js("Orb.getListTrigger()");
    const QVariantList sent = callsNamed("updatingTaskList");
    QCOMPARE(sent.size(), 1);
    const QVariantList values = sent.first().toList();
    // Each row is sent as nine values. Index 0 is the id, 3 the package, 5 and 6 the progress and
    // status text, and 8 the action.
    QCOMPARE(values.size(), 9);
    QCOMPARE(values.at(0).toString(), QStringLiteral("16"));
    QCOMPARE(values.at(3).toString(), QStringLiteral("swc-b"));
    QCOMPARE(values.at(5).toString(), QStringLiteral("0"));
    QCOMPARE(values.at(6).toString(), QStringLiteral("等待"));
    QCOMPARE(values.at(8).toString(), QStringLiteral("install"));
}

// A page names the package of the window's task list; a line break in the
// name must not hand the root worker a second command of the page's choice.
// Such a text is no package name: nothing of it reaches the worker, and the
// next real task is the first line the worker gets.
void TestBridgeWindow::aPackageNameCannotAddAWorkerCommand()
{
    QVERIFY(m_fixture->createWindow());
    // The C++ text "\\r\\n" becomes the JavaScript escape \r\n, so the page really passes a CR LF
    // and an LF inside the name.
    m_fixture->js("Orb.installSoftware('1', 'swc-a\\r\\nremove swc-b\\nremove swc-c')");
    // Gives any line from the first call time to be written before the real task is queued.
    QTest::qWait(200);
    m_fixture->js("Orb.installSoftware('2', 'swc-b')");
    QVERIFY(m_fixture->waitForWorkerLines(1));
    // After the first line arrives, waits a little longer so any later stray line would also be
    // recorded.
    QTest::qWait(200);
    const QStringList lines = m_fixture->workerLines();
    // Exactly one line: the first call sent nothing at all.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("install swc-b")), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(QLatin1Char('\n')) && !lines.first().contains(QLatin1Char('\r')));
    QVERIFY2(!lines.first().contains(QLatin1String("remove")), qPrintable(lines.first()));
}

void TestBridgeWindow::cancellingWaitingAndRunningTasks()
{
    // swc-a stays in progress until cancelled, and the cancel command gets a single cancel answer.
    QVERIFY(m_fixture->setWorkerResponses(
        {{"install swc-a", {"install;swc-a;inprogress;100;1000;10;10;yes;yes"}},
         {"cancel swc-a", {"cancel;swc-a;cancel;;;;100;no;yes"}}}));
    QVERIFY(m_fixture->createWindow());
    m_fixture->js("Orb.installSoftware('1', 'swc-a'); Orb.installSoftware('2', 'swc-b')");
    QVERIFY(m_fixture->waitForWorkerLines(1));
    // The worker's answer says the download can be cancelled; the engine
    // stops only a task it was told that of.
    APTTaskManager *engine = m_fixture->window()->pageObject()->taskManager();
    // Cancelling the running task needs the engine to have taken in the worker's answer with the
    // cancel flag "yes".
    QTRY_VERIFY(!engine->listAPTTasks().isEmpty()
                && engine->listAPTTasks().first().APT_CANCEL_STATUS == QLatin1String("yes"));
    const TaskList &list = m_fixture->window()->orb()->taskManager().taskList();
    QCOMPARE(list.size(), 2);

    // The waiting task leaves at once and never reaches the worker.
    m_fixture->clearCalls();
    // '16' is swc-b, which is still waiting.
    m_fixture->js("Orb.cancelTask('16')");
    QCOMPARE(list.size(), 1);
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"16"}}));
    // Pages find buttons by package name; swc-b never got a row.
    QCOMPARE(callsNamed("updateButtunStatus"), (QVariantList{QVariantList{"swc-b", 1}}));

    // The running one is stopped in the engine too.
    m_fixture->clearCalls();
    // '15' is the running swc-a. It leaves the list at once, and the engine sends the worker a
    // cancel line.
    m_fixture->js("Orb.cancelTask('15')");
    QCOMPARE(list.size(), 0);
    QVERIFY(m_fixture->waitForWorkerLines(2));
    QCOMPARE(m_fixture->workerLines(), (QStringList{"install swc-a", "cancel swc-a"}));
    // The row is removed only after the cancel answer arrives. An empty packageName means no row
    // was found.
    QTRY_VERIFY(SoftwareDao().findByPackageName("swc-a").packageName.isEmpty());
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"15"}}));

    // An id the list does not know: its row goes, and the page is told.
    QVERIFY(SoftwareDao().insert(BridgeFixture::installedRow("swc-c", 99, 3)));
    m_fixture->clearCalls();
    m_fixture->js("Orb.cancelTask('99')");
    // Even so, the row is deleted by its id.
    QVERIFY(SoftwareDao().findBySoftwareId(99).packageName.isEmpty());
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"99"}}));
}

void TestBridgeWindow::recoveredTasksAreQueuedWithTheirVersions()
{
    SoftwareDao dao;
    // States 2, 5 and 8 are rows still in progress. cv holds the version the recovered task must
    // keep.
    SoftwareModel installing = BridgeFixture::installedRow("swc-a", 1, 2);
    installing.cv = "1.1";
    SoftwareModel removing = BridgeFixture::installedRow("swc-b", 2, 5);
    removing.cv = "2.2";
    SoftwareModel upgrading = BridgeFixture::installedRow("swc-c", 3, 8);
    upgrading.cv = "3.3";
    QVERIFY(dao.insert(installing) && dao.insert(removing) && dao.insert(upgrading));
    // A row in state 3 is finished and must not come back as a task.
    QVERIFY(dao.insert(BridgeFixture::installedRow("swc-done", 4, 3)));
    // What the engine recorded when the user queued them.
    UserTaskDao users;
    // Each recorded state matches the row's state, and only such rows are recovered.
    QVERIFY(users.record("swc-a", 2) && users.record("swc-b", 5) && users.record("swc-c", 8));
    // Rows in progress that the user never queued (a server answer or a
    // catalogue wrote them), or queued as something else: left alone.
    QVERIFY(dao.insert(BridgeFixture::installedRow("swc-server", 5, 2)));
    QVERIFY(dao.insert(BridgeFixture::installedRow("swc-server-rm", 6, 5)));
    QVERIFY(dao.insert(BridgeFixture::installedRow("swc-other", 7, 2)));
    // This row holds 2 but was recorded as 8. Because they disagree, it is left alone.
    QVERIFY(users.record("swc-other", 8));
    QVERIFY(m_fixture->createWindow());

    // listAPTTasks returns JSON text, parsed here into one object per task.
    const QJsonArray tasks = QJsonDocument::fromJson(m_fixture->js("QT.listAPTTasks()").toString().toUtf8()).array();
    QMap<QString, QString> versionOf;
    QMap<QString, int> statusOf;
    for (const QJsonValue &task : tasks) {
        versionOf.insert(task.toObject().value("software").toString(), task.toObject().value("cversion").toString());
        statusOf.insert(task.toObject().value("software").toString(),
                        task.toObject().value("softwareStatus").toInt());
    }
    // QMap keys are sorted, so this checks the exact set of recovered packages.
    QCOMPARE(versionOf.keys(), (QStringList{"swc-a", "swc-b", "swc-c"}));
    QCOMPARE(versionOf.value("swc-a"), QStringLiteral("1.1"));
    QCOMPARE(versionOf.value("swc-b"), QStringLiteral("2.2"));
    QCOMPARE(versionOf.value("swc-c"), QStringLiteral("3.3"));
    QCOMPARE(statusOf.value("swc-b"), 5);
    QCOMPARE(statusOf.value("swc-c"), 8);
    QVERIFY(m_fixture->waitForWorkerLines(1));
    // Recovered tasks also run: swc-a's install is the first line the worker gets.
    QCOMPARE(m_fixture->workerLines().first(), QStringLiteral("install swc-a"));
}

void TestBridgeWindow::listPagesAndIgnoring()
{
    SoftwareDao dao;
    // One row in state 7 and one in state 3, so the update and uninstall lists have something to
    // list.
    QVERIFY(dao.insert(BridgeFixture::installedRow("p-up", 11, 7)));
    QVERIFY(dao.insert(BridgeFixture::installedRow("p-inst", 12, 3)));
    QVERIFY(m_fixture->createWindow());

    // Each of the four calls makes exactly one page call.
    m_fixture->js("Orb.initUpdatePage(); Orb.initUninstallPage(); Orb.canBeUpdatedNum(); Orb.updateIgnoreNum()");
    const QVariantList update = callsNamed("initUpdateSoftwares");
    QCOMPARE(update.size(), 1);
    // The update list may arrive as JSON text or as a list, and either form is accepted.
    QVERIFY(QJsonDocument::fromJson(update.first().toList().first().toString().toUtf8()).isArray()
            || update.first().toList().first().type() == QVariant::List);
    // No version is ignored yet.
    QCOMPARE(callsNamed("updateIgnoreNum"), (QVariantList{QVariantList{0}}));
    QCOMPARE(callsNamed("initUninstallSoftwares").size(), 1);
    QCOMPARE(callsNamed("canBeUpdatedNum").size(), 1);

    m_fixture->clearCalls();
    // The row is found by id 11. The name argument plays no part, so the p-up row is changed.
    m_fixture->js("Orb.ignoreSoftwareVersion(11, 'whatever-name', '2.0')");
    const SoftwareModel ignored = dao.findByPackageName("p-up");
    QCOMPARE(ignored.ignored, qint16(1));
    // The ignored version is stored as the row's new version.
    QCOMPARE(ignored.nv, QStringLiteral("2.0"));
    // After ignoring one version, the page is told the count is 1.
    QCOMPARE(callsNamed("updateIgnoreNum"), (QVariantList{QVariantList{1}}));
    m_fixture->js("Orb.initIgnorePage()");
    QCOMPARE(callsNamed("initIgnoreSoftwares").size(), 1);
}

void TestBridgeWindow::accountAndLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    // The loaded page is picked by the file name inside the address. The host "x" is never
    // contacted.
    QTest::newRow("home") << "http://x/softwarehome.html" << "home.html";
    QTest::newRow("removal") << "http://x/listuninstallsoftwares.html" << "list_removesoftwares.html";
    // When both names appear, the home page is chosen.
    QTest::newRow("both names: home wins") << "softwarehome.html#listuninstallsoftwares.html" << "home.html";
    // "PROBE" stands for the program's probe page, built in the test body.
    QTest::newRow("case matters") << "PROBE" << "probe.html";
}

void TestBridgeWindow::accountAndLinks()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QVERIFY(m_fixture->createWindow());
    MainWindow *window = m_fixture->window();
    QSignalSpy loaded(m_fixture->view(), &QWebView::loadFinished);
    const QString target = url == "PROBE" ? QUrl::fromLocalFile(m_fixture->programPath() + "/html/probe.html").toString()
                                          : url;
    // The address is quoted with the program's encoder before it is put into the call.
    m_fixture->js(QStringLiteral("Orb.loadURL(%1)").arg(literal(target)));
    QVERIFY(loaded.wait(10000));
    QVERIFY2(m_fixture->view()->url().toString().endsWith(shown), qPrintable(m_fixture->view()->url().toString()));

    // Logging in opens the home page, logging out the login page; the probe
    // page is loaded once each has finished.
    QVERIFY(m_fixture->loadProbePage());
    loaded.clear();
    window->orb()->loginSuccess("u-1", "小明同学的账号名字", "token", "refresh");
    QVERIFY(loaded.wait(10000));
    QVERIFY(m_fixture->loadProbePage());
    QCOMPARE(m_fixture->js("Orb.getUserID()").toString(), QStringLiteral("u-1"));
    loaded.clear();
    // Clicking the "tuichu" button logs out and loads the login page.
    window->findChild<QPushButton *>("tuichu")->click();
    QVERIFY(loaded.wait(10000));
    QVERIFY(m_fixture->loadProbePage());
    // Logging out clears the user id but keeps the user name.
    QCOMPARE(m_fixture->js("Orb.getUserID()").toString(), QString());
    QCOMPARE(m_fixture->js("Orb.getUserName()").toString(), QStringLiteral("小明同学的账号名字"));
    // The text is written as an object literal with unquoted keys, holding serverBaseUrl and the
    // program folder as a file URL.
    QCOMPARE(m_fixture->js("Orb.geturls()").toString(),
             QStringLiteral("{url:\"%1\",app_dir:\"%2\"}")
                 .arg(serverBaseUrl, QUrl::fromLocalFile(m_fixture->programPath()).toString()));
    QCOMPARE(m_fixture->js("Orb.fetchOfflineStatus()").toBool(), true); // local source
}

void TestBridgeWindow::clipboardMenu()
{
    QVERIFY(m_fixture->createWindow());
    QClipboard *clipboard = QApplication::clipboard();
    // The comment text is stored until a copy or cut uses it.
    m_fixture->js("Orb.popRightMenu('第一段')");
    QCOMPARE(m_fixture->window()->orb()->menuText(), QStringLiteral("第一段"));
    m_fixture->js("Orb.commentCopy()");
    QCOMPARE(clipboard->text(), QStringLiteral("第一段"));
    // The first copy used up the stored text, so a second copy puts empty text on the clipboard.
    m_fixture->js("Orb.commentCopy()");
    QCOMPARE(clipboard->text(), QString());

    m_fixture->js("Orb.popRightMenu('cut me')");
    // A cut puts the text on the clipboard, tells the page with clipboardCut, and clears the
    // stored text.
    m_fixture->js("Orb.commentCut()");
    QCOMPARE(clipboard->text(), QStringLiteral("cut me"));
    QCOMPARE(callsNamed("clipboardCut").size(), 1);
    QCOMPARE(m_fixture->window()->orb()->menuText(), QString());
}

void TestBridgeWindow::hostileTextsReachThePageIntact_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("double quote") << "say \"hi\"";
    // A backslash followed by a quote tests whether one escape can undo the other.
    QTest::newRow("backslash") << "C:\\dir\\\"";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("script end") << "</script><script>window.pwned=1</script>";
    // U+2028 and U+2029 end a line inside a JavaScript string literal in engines that predate
    // ES2019, so they must be escaped.
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" + QChar(0x2029);
    QTest::newRow("newlines") << "one\ntwo\r\nthree";
}

void TestBridgeWindow::hostileTextsReachThePageIntact()
{
    QFETCH(QString, text);
    // The fourth argument becomes the row's title, which the task list row sends at index 4 below.
    SoftwareModel stored = BridgeFixture::installedRow("swc-a", 77, 3, text);
    QVERIFY(SoftwareDao().insert(stored));
    QVERIFY(m_fixture->createWindow());
    m_fixture->clearCalls();

    // Clipboard to page: the pasted text must arrive in clipboardPaste unchanged.
    QApplication::clipboard()->setText(text);
    m_fixture->js("Orb.commentPaste()");
    QCOMPARE(callsNamed("clipboardPaste"), (QVariantList{QVariantList{text}}));

    // A second caller on the same view covers searchSoftwares.
    PageScriptCaller caller;
    caller.setWebView(m_fixture->view());
    caller.searchSoftwares(text);
    QCOMPARE(callsNamed("searchSoftwares"), (QVariantList{QVariantList{text}}));

    // The hostile text is used as a task id that no task has. removeTr must still receive it
    // unchanged.
    m_fixture->js(QStringLiteral("Orb.cancelTask(%1)").arg(literal(text)));
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{text}}));

    m_fixture->clearCalls();
    // The uninstall of row 77 becomes task 15. The install with the hostile page id becomes task
    // 16 and waits.
    m_fixture->js(QStringLiteral("Orb.uninstallSoftware('77', 'swc-a'); Orb.installSoftware(%1, 'swc-b')")
                      .arg(literal(text)));
    m_fixture->js("Orb.getListTrigger()");
    const QVariantList sent = callsNamed("updatingTaskList");
    QCOMPARE(sent.size(), 2);
    // Row 0 is the uninstall of swc-a, whose stored title is the hostile text.
    QCOMPARE(sent.at(0).toList().at(4).toString(), text); // the row's title
    // Cancelling the waiting swc-b install gives the button call with state 1.
    m_fixture->js("Orb.cancelTask('16')");
    QCOMPARE(callsNamed("updateButtunStatus"), (QVariantList{QVariantList{"swc-b", 1}}));
    // No text may have run as script in the page.
    QVERIFY(!m_fixture->js("window.pwned").isValid() || m_fixture->js("window.pwned").isNull());
}

void TestBridgeWindow::processCheck()
{
    QVERIFY(m_fixture->createWindow());
    QTemporaryDir dir;
    // Adding the test's own pid makes a name that no other running process has.
    const QString name = QStringLiteral("swcprobe%1").arg(QCoreApplication::applicationPid());
    // The copied sleep runs under that name, so a process check by name can find it.
    QVERIFY(QFile::copy("/bin/sleep", dir.filePath(name)));
    QProcess running;
    running.start(dir.filePath(name), {"30"});
    QVERIFY(running.waitForStarted());

    QCOMPARE(m_fixture->js(QStringLiteral("Orb.get_processIs_running('%1')").arg(name)).toBool(), true);
    QCOMPARE(m_fixture->js("Orb.get_processIs_running('no-such-process-anywhere')").toBool(), false);
    // A name is one shell word: nothing after it runs.
    const QString marker = dir.filePath("ran");
    // The whole text must be taken as one name. If a shell ran it, touch would create the marker
    // and '#' would hide the rest.
    m_fixture->js(QStringLiteral("Orb.get_processIs_running(%1)").arg(literal("x; touch " + marker + " #")));
    QVERIFY(!QFile::exists(marker));

    SoftwareModel app = BridgeFixture::installedRow("swc-app", 5, 3);
    // getProcessIsRunning looks up the package row and checks the program in its cmd field.
    app.cmd = dir.filePath(name);
    QVERIFY(SoftwareDao().insert(app));
    QCOMPARE(m_fixture->js("Orb.getProcessIsRunning('swc-app')").toBool(), true);
    QCOMPARE(m_fixture->js("Orb.getProcessIsRunning('no-row')").toBool(), false);
    // Kills and reaps the copy so no process outlives the test.
    running.kill();
    running.waitForFinished();
}

// Builds the application object and runs every private slot in declaration order, with init before
// and cleanup after each one. The moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestBridgeWindow)
#include "test_bridge_window.moc"
