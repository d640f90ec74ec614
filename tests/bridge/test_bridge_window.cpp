// The main window's page slots `Orb` as pages reach them: button states,
// the window's own task list with a recording worker, links, account,
// the comment box's clipboard menu, which pages get the window objects,
// and hostile texts in every call the program builds.
#include "BridgeFixture.h"

#include "app/Globals.h"
#include "bridge/JSCallQT.h"
#include "bridge/PageScriptCaller.h"
#include "store/SoftwareDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/TaskInfo.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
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

// Answers every HTTP request with one small page.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    const QByteArray body = "<html><body>remote</body></html>";
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

QString literal(const QString &text)
{
    return PageScriptCaller::scriptString(text);
}

SoftwareModel row(const QString &name, qint64 softwareId, qint16 status, const QString &title = QString())
{
    SoftwareModel model;
    model.packageName = name;
    model.softwareId = softwareId;
    model.title = title.isEmpty() ? name : title;
    model.cv = QStringLiteral("1.0");
    model.nv = QStringLiteral("1.0");
    model.status = status;
    model.method = 4;
    model.categoryId = 2;
    model.size = 4096;
    model.record = 1;
    return model;
}

}

class TestBridgeWindow final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonStatesComeInFiveListsInOrder();
    void windowObjectsOnlyInTrustedPages_data();
    void windowObjectsOnlyInTrustedPages();
    void taskListRunsOneTaskAtATimeThroughTheEngine();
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
    QVariantList callsNamed(const QString &name) const;

    std::unique_ptr<BridgeFixture> m_fixture;
};

void TestBridgeWindow::init()
{
    m_fixture = std::make_unique<BridgeFixture>(QList<BridgeFixture::Entry>{
        {"swc-a", "utils", "first"}, {"swc-b", "utils", "second"}, {"swc-c", "games", "third"}});
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->errorString()));
    QVERIFY(m_fixture->useRecordingWorker());
}

void TestBridgeWindow::cleanup()
{
    m_fixture.reset();
}

QVariantList TestBridgeWindow::callsNamed(const QString &name) const
{
    QVariantList found;
    for (const QVariant &call : m_fixture->calls()) {
        if (call.toList().value(0).toString() == name)
            found << QVariant(call.toList().mid(1));
    }
    return found;
}

void TestBridgeWindow::buttonStatesComeInFiveListsInOrder()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(row("p-installed", 1, 3)));
    QVERIFY(dao.insert(row("p-installing", 2, 2)));
    QVERIFY(dao.insert(row("p-removing", 3, 5)));
    QVERIFY(dao.insert(row("p-upgradable", 4, 7)));
    QVERIFY(m_fixture->createWindow());

    m_fixture->js("Orb.checkSoftwareStatus([])");
    QCOMPARE(m_fixture->calls().size(), 0);

    m_fixture->js("Orb.checkSoftwareStatus(['p-upgradable', 'p-unknown', 'p-removing', 'p-installing', "
                  "'p-installed'])");
    const QVariantList expected{QVariantList{"p-installed", 3, 4}, QVariantList{"p-installing", 2, 4},
                                QVariantList{"p-unknown", 1, -1}, QVariantList{"p-removing", 5, 4},
                                QVariantList{"p-upgradable", 7, 4}};
    QCOMPARE(QJsonDocument::fromVariant(callsNamed("updateButtunStatus")).toJson(),
             QJsonDocument::fromVariant(expected).toJson());
}

void TestBridgeWindow::windowObjectsOnlyInTrustedPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("objects");
    QTest::newRow("program page") << "program" << "object,object";
    QTest::newRow("publishing server page") << "server" << "object,object";
    QTest::newRow("page of another origin") << "other" << "undefined,undefined";
    QTest::newRow("local file outside the program") << "outside" << "undefined,undefined";
}

void TestBridgeWindow::windowObjectsOnlyInTrustedPages()
{
    QFETCH(QString, page);
    QFETCH(QString, objects);
    PageServer server;
    PageServer other;
    QVERIFY(server.isListening() && other.isListening());
    const QString savedBase = serverBaseUrl;
    serverBaseUrl = server.origin() + QStringLiteral("/softcenter_new");
    QTemporaryDir outside;
    QFile file(outside.filePath("page.html"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<html><body>outside</body></html>") > 0);
    file.close();

    QVERIFY(m_fixture->createWindow());
    QUrl url;
    if (page == "program")
        url = QUrl::fromLocalFile(m_fixture->programPath() + "/html/probe.html");
    else if (page == "server")
        url = QUrl(serverBaseUrl + "/user_toLogin.action");
    else if (page == "other")
        url = QUrl(other.origin() + "/softcenter_new/user_toLogin.action");
    else
        url = QUrl::fromLocalFile(outside.filePath("page.html"));
    QVERIFY(m_fixture->loadPage(url));
    QCOMPARE(m_fixture->js("typeof QT + ',' + typeof Orb").toString(), objects);
    serverBaseUrl = savedBase;
}

void TestBridgeWindow::taskListRunsOneTaskAtATimeThroughTheEngine()
{
    QVERIFY(m_fixture->setWorkerResponses(
        {{"install swc-a", {"install;swc-a;inprogress;100;1000;10;10;yes;yes", "install;swc-a;success;;;;100;no;no"}}}));
    QVERIFY(m_fixture->createWindow());
    QPushButton *count = m_fixture->window()->findChild<QPushButton *>("taskCountButton");
    QVERIFY(count);

    m_fixture->js("Orb.installSoftware('1', 'swc-a', '1.0'); Orb.installSoftware('2', 'swc-b')");
    const TaskList &list = m_fixture->window()->taskManager().taskList();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.tasks().at(0)->id, QStringLiteral("15"));
    QCOMPARE(list.tasks().at(1)->id, QStringLiteral("16"));
    QCOMPARE(list.tasks().at(1)->started, false);

    // swc-a succeeds; swc-a leaves the list and swc-b starts.
    QVERIFY(m_fixture->waitForWorkerLines(2));
    QCOMPARE(m_fixture->workerLines().mid(0, 2), (QStringList{"install swc-a", "install swc-b"}));
    QTRY_COMPARE(list.size(), 1);
    QCOMPARE(list.tasks().at(0)->id, QStringLiteral("16"));
    QVERIFY(list.tasks().at(0)->started);
    QCOMPARE(count->text(), QStringLiteral("1"));
    QVERIFY(!count->isHidden());
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"15"}}));
    QCOMPARE(SoftwareDao().findByPackageName("swc-a").status, qint16(3));
    QCOMPARE(SoftwareDao().findByPackageName("swc-b").status, qint16(2));

    // The page gets the list with the rows' values.
    m_fixture->clearCalls();
    m_fixture->js("Orb.getListTrigger()");
    const QVariantList sent = callsNamed("updatingTaskList");
    QCOMPARE(sent.size(), 1);
    const QVariantList values = sent.first().toList();
    QCOMPARE(values.size(), 9);
    QCOMPARE(values.at(0).toString(), QStringLiteral("16"));
    QCOMPARE(values.at(3).toString(), QStringLiteral("swc-b"));
    QCOMPARE(values.at(5).toString(), QStringLiteral("0"));
    QCOMPARE(values.at(6).toString(), QStringLiteral("等待"));
    QCOMPARE(values.at(8).toString(), QStringLiteral("install"));
}

void TestBridgeWindow::cancellingWaitingAndRunningTasks()
{
    QVERIFY(m_fixture->setWorkerResponses(
        {{"install swc-a", {"install;swc-a;inprogress;100;1000;10;10;yes;yes"}},
         {"cancel swc-a", {"cancel;swc-a;cancel;;;;100;no;yes"}}}));
    QVERIFY(m_fixture->createWindow());
    m_fixture->js("Orb.installSoftware('1', 'swc-a'); Orb.installSoftware('2', 'swc-b')");
    QVERIFY(m_fixture->waitForWorkerLines(1));
    // The worker's answer says the download can be cancelled; the engine
    // stops only a task it was told that of.
    APTTaskManager *engine = m_fixture->window()->pageObject()->taskManager();
    QTRY_VERIFY(!engine->listAPTTasks().isEmpty()
                && engine->listAPTTasks().first().APT_CANCEL_STATUS == QLatin1String("yes"));
    const TaskList &list = m_fixture->window()->taskManager().taskList();
    QCOMPARE(list.size(), 2);

    // The waiting task leaves at once and never reaches the worker.
    m_fixture->clearCalls();
    m_fixture->js("Orb.cancelTask('16')");
    QCOMPARE(list.size(), 1);
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"16"}}));
    // Pages find buttons by package name; swc-b never got a row.
    QCOMPARE(callsNamed("updateButtunStatus"), (QVariantList{QVariantList{"swc-b", 1}}));

    // The running one is stopped in the engine too.
    m_fixture->clearCalls();
    m_fixture->js("Orb.cancelTask('15')");
    QCOMPARE(list.size(), 0);
    QVERIFY(m_fixture->waitForWorkerLines(2));
    QCOMPARE(m_fixture->workerLines(), (QStringList{"install swc-a", "cancel swc-a"}));
    QTRY_VERIFY(SoftwareDao().findByPackageName("swc-a").packageName.isEmpty());
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"15"}}));

    // An id the list does not know: its row goes, and the page is told.
    QVERIFY(SoftwareDao().insert(row("swc-c", 99, 3)));
    m_fixture->clearCalls();
    m_fixture->js("Orb.cancelTask('99')");
    QVERIFY(SoftwareDao().findBySoftwareId(99).packageName.isEmpty());
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{"99"}}));
}

void TestBridgeWindow::recoveredTasksAreQueuedWithTheirVersions()
{
    SoftwareDao dao;
    SoftwareModel installing = row("swc-a", 1, 2);
    installing.cv = "1.1";
    SoftwareModel removing = row("swc-b", 2, 5);
    removing.cv = "2.2";
    SoftwareModel upgrading = row("swc-c", 3, 8);
    upgrading.cv = "3.3";
    QVERIFY(dao.insert(installing) && dao.insert(removing) && dao.insert(upgrading));
    QVERIFY(dao.insert(row("swc-done", 4, 3)));
    QVERIFY(m_fixture->createWindow());

    const QJsonArray tasks = QJsonDocument::fromJson(m_fixture->js("QT.listAPTTasks()").toString().toUtf8()).array();
    QMap<QString, QString> versionOf;
    QMap<QString, int> statusOf;
    for (const QJsonValue &task : tasks) {
        versionOf.insert(task.toObject().value("software").toString(), task.toObject().value("cversion").toString());
        statusOf.insert(task.toObject().value("software").toString(),
                        task.toObject().value("softwareStatus").toInt());
    }
    QCOMPARE(versionOf.keys(), (QStringList{"swc-a", "swc-b", "swc-c"}));
    QCOMPARE(versionOf.value("swc-a"), QStringLiteral("1.1"));
    QCOMPARE(versionOf.value("swc-b"), QStringLiteral("2.2"));
    QCOMPARE(versionOf.value("swc-c"), QStringLiteral("3.3"));
    QCOMPARE(statusOf.value("swc-b"), 5);
    QCOMPARE(statusOf.value("swc-c"), 8);
    QVERIFY(m_fixture->waitForWorkerLines(1));
    QCOMPARE(m_fixture->workerLines().first(), QStringLiteral("install swc-a"));
}

void TestBridgeWindow::listPagesAndIgnoring()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(row("p-up", 11, 7)));
    QVERIFY(dao.insert(row("p-inst", 12, 3)));
    QVERIFY(m_fixture->createWindow());

    m_fixture->js("Orb.initUpdatePage(); Orb.initUninstallPage(); Orb.canBeUpdatedNum(); Orb.updateIgnoreNum()");
    const QVariantList update = callsNamed("initUpdateSoftwares");
    QCOMPARE(update.size(), 1);
    QVERIFY(QJsonDocument::fromJson(update.first().toList().first().toString().toUtf8()).isArray()
            || update.first().toList().first().type() == QVariant::List);
    QCOMPARE(callsNamed("updateIgnoreNum"), (QVariantList{QVariantList{0}}));
    QCOMPARE(callsNamed("initUninstallSoftwares").size(), 1);
    QCOMPARE(callsNamed("canBeUpdatedNum").size(), 1);

    m_fixture->clearCalls();
    m_fixture->js("Orb.ignoreSoftwareVersion(11, 'whatever-name', '2.0')");
    const SoftwareModel ignored = dao.findByPackageName("p-up");
    QCOMPARE(ignored.ignored, qint16(1));
    QCOMPARE(ignored.nv, QStringLiteral("2.0"));
    QCOMPARE(callsNamed("updateIgnoreNum"), (QVariantList{QVariantList{1}}));
    m_fixture->js("Orb.initIgnorePage()");
    QCOMPARE(callsNamed("initIgnoreSoftwares").size(), 1);
}

void TestBridgeWindow::accountAndLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("home") << "http://x/softwarehome.html" << "home.html";
    QTest::newRow("removal") << "http://x/listuninstallsoftwares.html" << "list_removesoftwares.html";
    QTest::newRow("both names: home wins") << "softwarehome.html#listuninstallsoftwares.html" << "home.html";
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
    m_fixture->js(QStringLiteral("Orb.loadURL(%1)").arg(literal(target)));
    QVERIFY(loaded.wait(10000));
    QVERIFY2(m_fixture->view()->url().toString().endsWith(shown), qPrintable(m_fixture->view()->url().toString()));

    // Logging in opens the home page, logging out the login page; the probe
    // page is loaded once each has finished.
    QVERIFY(m_fixture->loadProbePage());
    loaded.clear();
    window->loginSuccess("u-1", "小明同学的账号名字", "token", "refresh");
    QVERIFY(loaded.wait(10000));
    QVERIFY(m_fixture->loadProbePage());
    QCOMPARE(m_fixture->js("Orb.getUserID()").toString(), QStringLiteral("u-1"));
    loaded.clear();
    window->findChild<QPushButton *>("tuichu")->click();
    QVERIFY(loaded.wait(10000));
    QVERIFY(m_fixture->loadProbePage());
    QCOMPARE(m_fixture->js("Orb.getUserID()").toString(), QString());
    QCOMPARE(m_fixture->js("Orb.getUserName()").toString(), QStringLiteral("小明同学的账号名字"));
    QCOMPARE(m_fixture->js("Orb.geturls()").toString(),
             QStringLiteral("{url:\"%1\",app_dir:\"%2\"}")
                 .arg(serverBaseUrl, QUrl::fromLocalFile(m_fixture->programPath()).toString()));
    QCOMPARE(m_fixture->js("Orb.fetchOfflineStatus()").toBool(), true); // local source
}

void TestBridgeWindow::clipboardMenu()
{
    QVERIFY(m_fixture->createWindow());
    QClipboard *clipboard = QApplication::clipboard();
    m_fixture->js("Orb.popRightMenu('第一段')");
    QCOMPARE(m_fixture->window()->menuText(), QStringLiteral("第一段"));
    m_fixture->js("Orb.commentCopy()");
    QCOMPARE(clipboard->text(), QStringLiteral("第一段"));
    m_fixture->js("Orb.commentCopy()");
    QCOMPARE(clipboard->text(), QString());

    m_fixture->js("Orb.popRightMenu('cut me')");
    m_fixture->js("Orb.commentCut()");
    QCOMPARE(clipboard->text(), QStringLiteral("cut me"));
    QCOMPARE(callsNamed("clipboardCut").size(), 1);
    QCOMPARE(m_fixture->window()->menuText(), QString());
}

void TestBridgeWindow::hostileTextsReachThePageIntact_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("backslash") << "C:\\dir\\\"";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("script end") << "</script><script>window.pwned=1</script>";
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" + QChar(0x2029);
    QTest::newRow("newlines") << "one\ntwo\r\nthree";
}

void TestBridgeWindow::hostileTextsReachThePageIntact()
{
    QFETCH(QString, text);
    SoftwareModel stored = row("swc-a", 77, 3, text);
    QVERIFY(SoftwareDao().insert(stored));
    QVERIFY(m_fixture->createWindow());
    m_fixture->clearCalls();

    QApplication::clipboard()->setText(text);
    m_fixture->js("Orb.commentPaste()");
    QCOMPARE(callsNamed("clipboardPaste"), (QVariantList{QVariantList{text}}));

    PageScriptCaller caller;
    caller.setWebView(m_fixture->view());
    caller.searchSoftwares(text);
    QCOMPARE(callsNamed("searchSoftwares"), (QVariantList{QVariantList{text}}));

    m_fixture->js(QStringLiteral("Orb.cancelTask(%1)").arg(literal(text)));
    QCOMPARE(callsNamed("removeTr"), (QVariantList{QVariantList{text}}));

    m_fixture->clearCalls();
    m_fixture->js(QStringLiteral("Orb.uninstallSoftware('77', 'swc-a'); Orb.installSoftware(%1, 'swc-b')")
                      .arg(literal(text)));
    m_fixture->js("Orb.getListTrigger()");
    const QVariantList sent = callsNamed("updatingTaskList");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).toList().at(4).toString(), text); // the row's title
    m_fixture->js("Orb.cancelTask('16')");
    QCOMPARE(callsNamed("updateButtunStatus"), (QVariantList{QVariantList{"swc-b", 1}}));
    QVERIFY(!m_fixture->js("window.pwned").isValid() || m_fixture->js("window.pwned").isNull());
}

void TestBridgeWindow::processCheck()
{
    QVERIFY(m_fixture->createWindow());
    QTemporaryDir dir;
    const QString name = QStringLiteral("swcprobe%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QFile::copy("/bin/sleep", dir.filePath(name)));
    QProcess running;
    running.start(dir.filePath(name), {"30"});
    QVERIFY(running.waitForStarted());

    QCOMPARE(m_fixture->js(QStringLiteral("Orb.get_processIs_running('%1')").arg(name)).toBool(), true);
    QCOMPARE(m_fixture->js("Orb.get_processIs_running('no-such-process-anywhere')").toBool(), false);
    // A name is one shell word: nothing after it runs.
    const QString marker = dir.filePath("ran");
    m_fixture->js(QStringLiteral("Orb.get_processIs_running(%1)").arg(literal("x; touch " + marker + " #")));
    QVERIFY(!QFile::exists(marker));

    SoftwareModel app = row("swc-app", 5, 3);
    app.cmd = dir.filePath(name);
    QVERIFY(SoftwareDao().insert(app));
    QCOMPARE(m_fixture->js("Orb.getProcessIsRunning('swc-app')").toBool(), true);
    QCOMPARE(m_fixture->js("Orb.getProcessIsRunning('no-row')").toBool(), false);
    running.kill();
    running.waitForFinished();
}

QTEST_MAIN(TestBridgeWindow)
#include "test_bridge_window.moc"
