// Install and upgrade reports and their answers, and the server pages that
// the login widgets open, against the stand-in publishing server.
#include "PrivateSystemBus.h"
#include "PublishingServer.h"
#include "StoreFixture.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "store/SoftwareDao.h"
#include "store/UserTaskDao.h"
#include "bridge/JSCallQT.h"
#include "bridge/QTCallJS.h"
#include "net/ServerSession.h"
#include "tasks/APTTaskManager.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

QString reply(const QString &type, qint64 id, const QString &package, const QString &extra = QString())
{
    return QStringLiteral("{\"softwareId\":%1,\"packageName\":\"%2\",\"title\":\"T\",\"cv\":\"1.0\",\"size\":10,"
                          "\"cmd\":\"c\",\"method\":1,\"categoryId\":3,\"sys\":0,\"type\":\"%3\"%4}")
        .arg(id).arg(package, type, extra);
}

// An extra member that makes a reply at least `bytes` long.
QString padding(int bytes)
{
    return QStringLiteral(",\"pad\":\"%1\"").arg(QString(bytes, QLatin1Char('x')));
}

} // namespace

class TestServerRequests final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reportAnswers_data();
    void reportAnswers();
    void updateAnswerMarksTheRowInstalled();
    void scanForAMissingPackageStartsNoTask();
    void installsStartedFromThePagesAreReported();
    void loginAndRegistrationPagesComeFromTheOrigin_data();
    void loginAndRegistrationPagesComeFromTheOrigin();
    // Last: the user's task it queues stays in the window's engine.
    void answersNamingAnotherPackageQueueNothingNowOrAtTheNextStart();

private:
    // Sends one report through the window's software access manager and
    // waits until the window has handled its answer.
    void report(const QString &body, const QString &type = QStringLiteral("install"));
    // The row and the record the engine writes when the user queues an
    // install of the package (version 0.9, id 1).
    static bool recordUsersInstall(const QString &package);
    QStringList queuedTasks() const;
    QStringList workerLines() const;

    PrivateSystemBus m_bus;
    PublishingServer m_server;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

void TestServerRequests::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_server.start());
    qputenv("SWC_SERVER_ORIGIN", m_server.origin().toUtf8());
    qputenv("SWCENTER_DEMO_STATUS", "0");
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // A worker that only records its task lines: no test here may run apt.
    QVERIFY(m_dir->removeFile(QStringLiteral("apt-get-bash.py")));
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/support/stand_in_worker.py"),
                        m_dir->filePath(QStringLiteral("apt-get-bash.py"))));
    setProgramDir(m_dir->path());
    // One window for the cases (building one takes seconds); each case has
    // its own database files.
    m_store = std::make_unique<StoreFixture>();
    DeploymentSettings::load(QString()).install(); // as start-up does: from the environment
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    QVERIFY(m_world->waitForFirstCheck());
}

void TestServerRequests::cleanupTestCase()
{
    m_world.reset();
    m_window = nullptr;
    setProgramDir(QString());
    m_dir.reset();
    m_store.reset();
}

void TestServerRequests::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    QVERIFY(m_server.setMode(QStringLiteral("fetch"), QStringLiteral("ok")));
    m_server.clearLog();
    QFile::remove(m_dir->filePath(QStringLiteral("received.log")));
}

void TestServerRequests::cleanup()
{
    m_store.reset();
}

void TestServerRequests::report(const QString &body, const QString &type)
{
    QVERIFY(m_server.serveBody(QStringLiteral("fetch"), body));
    QNetworkAccessManager *manager = m_window->serverSession()->reportManager();
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    QVERIFY(m_window->serverSession()->reportSoftwareAction(QStringLiteral("5"), type));
    QVERIFY(finished.wait(10000));
    QTest::qWait(0); // the window's slot ran in the same emission; let deletions run
    QVERIFY(m_server.requests().last().startsWith(
        QStringLiteral("/softcenter_new/fetchsoftware.action?swid=5&type=") + type));
}

bool TestServerRequests::recordUsersInstall(const QString &package)
{
    SoftwareModel row;
    row.packageName = package;
    row.softwareId = 1;
    row.title = package;
    row.cv = QStringLiteral("0.9");
    row.nv = row.cv;
    row.status = 2;
    row.record = 1;
    return SoftwareDao().insert(row) && UserTaskDao().record(package, 2);
}

QStringList TestServerRequests::queuedTasks() const
{
    QStringList names;
    for (const ISoftwareModel &task : m_window->pageObject()->taskManager()->listAPTTasks())
        names << task.software;
    return names;
}

void TestServerRequests::reportAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("usersTask"); // the user queued an install of the package
    QTest::addColumn<bool>("changed");   // the answer filled in its row
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("version");
    // The install answer completes the user's row; status and version stay
    // the task's.
    QTest::newRow("install") << "ok" << reply("install", 5, "swcpkg") << "swcpkg" << true << true << 2 << "0.9";
    QTest::newRow("scan with a version") << "ok" << reply("scan", 5, "swcpkg", ",\"ov\":\"2.0\"") << "swcpkg"
                                         << true << true << 3 << "2.0";
    QTest::newRow("scan with an empty ov") << "ok" << reply("scan", 5, "swcpkg", ",\"ov\":\"\"") << "swcpkg"
                                           << true << true << 3 << "";
    // Answers about a package the user queued nothing for write nothing.
    QTest::newRow("install, not the user's task") << "ok" << reply("install", 5, "swcpkg") << "swcpkg" << false
                                                  << false << 0 << "";
    QTest::newRow("scan, not the user's task") << "ok" << reply("scan", 5, "swcpkg", ",\"ov\":\"2.0\"")
                                               << "swcpkg" << false << false << 0 << "";
    QTest::newRow("update, not the user's task") << "ok" << reply("update", 5, "swcpkg") << "swcpkg" << false
                                                 << false << 0 << "";
    QTest::newRow("update of id -1") << "ok" << reply("update", -1, "swcpkg") << "swcpkg" << true << false << 0 << "";
    QTest::newRow("unknown type") << "ok" << reply("remove", 5, "swcpkg") << "swcpkg" << true << false << 0 << "";
    QTest::newRow("not JSON") << "ok" << "<html>busy</html>" << "swcpkg" << true << false << 0 << "";
    QTest::newRow("script text") << "ok" << "(function(){return 1})()" << "swcpkg" << true << false << 0 << "";
    QTest::newRow("package name is a path") << "ok" << reply("install", 5, "../../etc/x") << "../../etc/x" << false
                                            << false << 0 << "";
    QTest::newRow("package name with a blank") << "ok" << reply("install", 5, "a b") << "a b" << false << false << 0
                                               << "";
    QTest::newRow("HTTP error") << "error 500" << reply("install", 5, "swcpkg") << "swcpkg" << true << false << 0
                                << "";
    QTest::newRow("dropped mid-reply") << "drop" << reply("install", 5, "swcpkg") << "swcpkg" << true << false << 0
                                       << "";
    // A well-formed answer padded beyond the 64 KiB cap is refused whole;
    // one just under it is taken.
    QTest::newRow("just under the size cap")
        << "ok" << reply("install", 5, "swcpkg", padding(60 * 1024)) << "swcpkg" << true << true << 2 << "0.9";
    QTest::newRow("over the size cap")
        << "ok" << reply("install", 5, "swcpkg", padding(64 * 1024)) << "swcpkg" << true << false << 0 << "";
    QTest::newRow("over the size cap, no length announced")
        << "nolength" << reply("install", 5, "swcpkg", padding(200 * 1024)) << "swcpkg" << true << false << 0 << "";
}

void TestServerRequests::reportAnswers()
{
    QFETCH(QString, mode);
    QFETCH(QString, body);
    QFETCH(QString, package);
    QFETCH(bool, usersTask);
    QFETCH(bool, changed);
    QFETCH(int, status);
    QFETCH(QString, version);
    if (usersTask)
        QVERIFY(recordUsersInstall(package));
    QVERIFY(m_server.setMode(QStringLiteral("fetch"), mode));
    report(body);
    const SoftwareModel row = SoftwareDao().findByPackageName(package);
    if (!usersTask) {
        QCOMPARE(row.packageName, QString());
        QCOMPARE(UserTaskDao().statusOf(package), qint16(0));
        return;
    }
    QCOMPARE(row.packageName, package);
    if (!changed) {
        QCOMPARE(int(row.status), 2);
        QCOMPARE(row.cv, QStringLiteral("0.9"));
        QCOMPARE(row.softwareId, qint64(1));
        return;
    }
    QCOMPARE(int(row.status), status);
    QCOMPARE(row.cv, version);
    QCOMPARE(row.nv, version);
    QCOMPARE(row.softwareId, qint64(5));
    QCOMPARE(row.categoryId, qint64(3));
    QCOMPARE(int(row.record), 1);
}

void TestServerRequests::updateAnswerMarksTheRowInstalled()
{
    QVERIFY(recordUsersInstall(QStringLiteral("swcpkg")));
    report(reply("install", 5, "swcpkg"));
    QCOMPARE(int(SoftwareDao().findByPackageName(QStringLiteral("swcpkg")).status), 2);
    report(reply("update", 5, "swcpkg"), QStringLiteral("update"));
    QCOMPARE(int(SoftwareDao().findByPackageName(QStringLiteral("swcpkg")).status), 3);
}

void TestServerRequests::scanForAMissingPackageStartsNoTask()
{
    // The server cannot start an install: the answer is logged and the
    // package stays installable through its page's install button.
    QTest::ignoreMessage(QtDebugMsg, "scan answer for swcpkg (not installed here) ignored: installs are started "
                                     "by the user only");
    report(reply("scan", 5, "swcpkg", ",\"ov\":\"<none>\""));
    QTest::qWait(1000);
    QVERIFY(workerLines().isEmpty());
    QCOMPARE(m_window->pageObject()->taskManager()->taskCount(), 0);
    QCOMPARE(SoftwareDao().findByPackageName(QStringLiteral("swcpkg")).packageName, QString());
    QCOMPARE(m_server.requests().size(), 1);   // no install report followed
}

void TestServerRequests::installsStartedFromThePagesAreReported()
{
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swcpage"), {{QStringLiteral("id"), 4242}}));
    QVERIFY(m_server.setMode(QStringLiteral("fetch"), QStringLiteral("ok")));
    // Online, on the home page, whose install buttons call QT.installSoftware.
    m_world->duties().sources->changeStatus(0);
    QVERIFY(QMetaObject::invokeMethod(m_window, "on_suoyou_clicked"));
    QWebFrame *frame = m_window->findChild<QWebView *>(QStringLiteral("webView"))->page()->mainFrame();
    QVERIFY(QTest::qWaitFor([&] { return frame->evaluateJavaScript("typeof QT.installSoftware").toString()
                                         == QLatin1String("function"); }, 30000));
    // The pages' install button calls the page object, not the window.
    frame->evaluateJavaScript("QT.installSoftware('swcpage', '1.0')");
    const QString expected = QStringLiteral("/softcenter_new/fetchsoftware.action?swid=4242&type=install");
    QVERIFY(QTest::qWaitFor([&] { return m_server.requests().contains(expected); }, 10000));
    QTest::qWait(300);
    QCOMPARE(m_server.requests().count(expected), 1); // one report per install
    QVERIFY(QTest::qWaitFor([&] { return workerLines().contains(QStringLiteral("install swcpage")); }, 10000));

    // The window's own path reports once too, not again when it hands
    // the task to the engine.
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swcwindow"), {{QStringLiteral("id"), 4243}}));
    frame->evaluateJavaScript("Orb.installSoftware('4243', 'swcwindow')");
    const QString fromWindow = QStringLiteral("/softcenter_new/fetchsoftware.action?swid=4243&type=install");
    QVERIFY(QTest::qWaitFor([&] { return m_server.requests().contains(fromWindow); }, 10000));
    QTest::qWait(300);
    QCOMPARE(m_server.requests().count(fromWindow), 1);

    // A package the catalogue does not list is queued but not reported.
    m_server.clearLog();
    frame->evaluateJavaScript("QT.installSoftware('swcunlisted', '')");
    QTest::qWait(1000);
    QCOMPARE(m_server.requests(), QStringList());
}

QStringList TestServerRequests::workerLines() const
{
    QFile log(m_dir->filePath(QStringLiteral("received.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestServerRequests::loginAndRegistrationPagesComeFromTheOrigin_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("login") << QByteArray("on_denglu_clicked") << "/softcenter_new/user_toLogin.action" << "login-page";
    QTest::newRow("registration") << QByteArray("on_zhuce_clicked") << "/softcenter_new/user_toChooseRegister.action"
                                  << "register-page";
}

void TestServerRequests::loginAndRegistrationPagesComeFromTheOrigin()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, path);
    QFETCH(QString, title);
    QSignalSpy loaded(m_window->webView(), &QWebView::loadFinished);
    QVERIFY(QMetaObject::invokeMethod(m_window, slot.constData()));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->webView()->title() == title, 15000);
    QCOMPARE(m_window->webView()->url().toString(), m_server.origin() + path);
    QVERIFY(m_server.requests().contains(path));
}


void TestServerRequests::answersNamingAnotherPackageQueueNothingNowOrAtTheNextStart()
{
    // The user installs one package, through the page object as a page
    // does; the server's answers name another.
    m_window->pageObject()->installSoftware(QStringLiteral("swcown"), QStringLiteral("1.0"));
    QCOMPARE(UserTaskDao().statusOf(QStringLiteral("swcown")), qint16(2));
    report(reply("install", 5, "swcother"));
    report(reply("scan", 5, "swcother", ",\"ov\":\"2.0\""));
    report(reply("update", 5, "swcother"), QStringLiteral("update"));
    QCOMPARE(SoftwareDao().findByPackageName(QStringLiteral("swcother")).packageName, QString());
    QCOMPARE(UserTaskDao().statusOf(QStringLiteral("swcother")), qint16(0));
    const SoftwareModel own = SoftwareDao().findByPackageName(QStringLiteral("swcown"));
    QCOMPARE(int(own.status), 2);
    QCOMPARE(own.cv, QStringLiteral("1.0"));

    // Rows in the store that the engine did not record as the user's (as
    // an answer or a catalogue of an earlier version wrote them, or with
    // another status than recorded) are not taken up at the next start.
    SoftwareModel written;
    written.packageName = QStringLiteral("swcserver");
    written.title = written.packageName;
    written.cv = QStringLiteral("1.0");
    written.status = 2;
    QVERIFY(SoftwareDao().insert(written));
    written.packageName = QStringLiteral("swcserverrm");
    written.status = 5;
    QVERIFY(SoftwareDao().insert(written));
    written.packageName = QStringLiteral("swcwasremoving");
    written.status = 2;
    QVERIFY(SoftwareDao().insert(written));
    QVERIFY(UserTaskDao().record(QStringLiteral("swcwasremoving"), 5));
    // And one the engine did record: it is taken up.
    QVERIFY(recordUsersInstall(QStringLiteral("swcrecorded")));
    m_window->pageObject()->recoverSoftwares();
    const QStringList queued = queuedTasks();
    QVERIFY2(queued.contains(QStringLiteral("swcown")) && queued.contains(QStringLiteral("swcrecorded")),
             qPrintable(queued.join(QLatin1Char(' '))));
    for (const char *stranger : {"swcother", "swcserver", "swcserverrm", "swcwasremoving"})
        QVERIFY2(!queued.contains(QLatin1String(stranger)), stranger);
    QTest::qWait(500);
    for (const QString &line : workerLines())
        QVERIFY2(!line.contains(QLatin1String("swcother")) && !line.contains(QLatin1String("swcserver"))
                     && !line.contains(QLatin1String("swcwasremoving")),
                 qPrintable(line));
}

QTEST_MAIN(TestServerRequests)
#include "test_server_requests.moc"
