// The main window's connection status driven by the real connectivity watch
// (against the stand-in probe) and by the repository source box.
#include "PrivateSystemBus.h"
#include "PublishingServer.h"
#include "TempProgramDir.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "net/NetworkCheck.h"
#include "repo/RepoInfor.h"
#include "ui/RepoSourceBox.h"
#include "bridge/QTCallJS.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

// One main window is built for the whole class, so each test starts from the state the previous
// test left behind.
class TestSourcesWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void watchDrivesStatusAndSourceBox();
    void currentSourceDecidesTheStatus_data();
    void currentSourceDecidesTheStatus();
    void pagesGetTheSourceListAsMaps();

private:
    QString statusText() const;
    QComboBox *box() const;

    PrivateSystemBus m_bus;
    PublishingServer m_server;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

void TestSourcesWindow::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_server.start());
    // The probe must answer before the window is built, so the first connectivity check finds the
    // network.
    QVERIFY(m_server.setProbe(QStringLiteral("answer")));
    qunsetenv("SWCENTER_DEMO_STATUS");
    // The server, probe and repository addresses go into the environment before the deployment
    // settings are loaded from it.
    qputenv("SWC_SERVER_ORIGIN", m_server.origin().toUtf8());
    qputenv("SWC_PROBE_HOST", "127.0.0.1");
    qputenv("SWC_PROBE_PORT", QByteArray::number(m_server.probePort()));
    qputenv("SWC_REPO_HOST", "repo.example.org");
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // The program folder's worker script is replaced by the one from the source tree, so the
    // window runs it instead.
    QVERIFY(m_dir->removeFile(QStringLiteral("apt-get-bash.py")));
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/support/stand_in_worker.py"),
                        m_dir->filePath(QStringLiteral("apt-get-bash.py"))));
    // check_repository.sh reads a list folder of the test's own.
    qputenv("SWC_APT_SOURCES_DIR", m_dir->filePath(QStringLiteral("data")).toUtf8());
    setProgramDir(m_dir->path());
    m_store = std::make_unique<StoreFixture>();
    // Starts offline so the first check's result can be told apart from the initial value.
    offlineState = -1;
    DeploymentSettings::load(QString()).install(); // as start-up does: from the environment
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    // Tests start only after the window's first connectivity check has finished.
    QVERIFY(m_world->waitForFirstCheck());
}

void TestSourcesWindow::cleanupTestCase()
{
    // The window goes before the program folder setting it may still read is cleared.
    m_world.reset();
    setProgramDir(QString());
    for (const char *name : {"SWC_SERVER_ORIGIN", "SWC_PROBE_HOST", "SWC_PROBE_PORT", "SWC_REPO_HOST",
                             "SWC_APT_SOURCES_DIR"})
        qunsetenv(name);
}

QString TestSourcesWindow::statusText() const
{
    // Looked up by object name each time, so the label the window currently holds is read.
    return m_window->findChild<QLabel *>(QStringLiteral("statuslabel"))->text();
}

QComboBox *TestSourcesWindow::box() const
{
    return m_window->findChild<QComboBox *>(QStringLiteral("softsourceBox"));
}

// Offline follows only after four failed probe cycles, hence the long timeouts; on the way back
// the page must load its app again and drop the no-source notice.
void TestSourcesWindow::watchDrivesStatusAndSourceBox()
{
    // Online: the network entry fills the box (hidden: one entry).
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("联网"), 20000);
    QCOMPARE(offlineState, qint16(0));
    QCOMPARE(netState, qint16(0));
    QCOMPARE(box()->count(), 1);
    QVERIFY(box()->isHidden());
    QCOMPARE(m_world->duties().sourceBox->currentEntry().type, qint32(RepoInfor::Network));
    QCOMPARE(catalogueDbPath, m_dir->filePath(QStringLiteral("softwarecenter2.db")));

    // The probe host goes away: offline after four failed cycles, the box
    // empties.
    QVERIFY(m_server.setProbe(QStringLiteral("closed")));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("断网"), 40000);
    QCOMPARE(offlineState, qint16(-1));
    QCOMPARE(netState, qint16(-1));
    QCOMPARE(box()->count(), 0);
    // The home page comes again and says why there is no catalogue.
    QWebFrame *frame = m_window->webView()->page()->mainFrame();
    QTRY_COMPARE_WITH_TIMEOUT(
        frame->evaluateJavaScript("(function(){var e=document.getElementById('no-source');"
                                  "return e?e.querySelector('h2').textContent:'';})()").toString(),
        QStringLiteral("当前没有可用的软件源：请连接网络，或插入软件源介质"), 20000);
    // The recommendations section must not be shown while there is no source.
    QVERIFY(!frame->evaluateJavaScript("!!document.getElementById('recommended')").toBool());

    // And back.
    QVERIFY(m_server.setProbe(QStringLiteral("answer")));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("联网"), 40000);
    QCOMPARE(box()->count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_window->webView()->page()->mainFrame()->evaluateJavaScript("!!window.app && !document.getElementById('no-source')")
            .toBool(), 20000);
}

// A local entry (type 2) turns an online report into state 1, a network entry (type 1) turns an
// offline report into 0, and any other type leaves the given status as is.
void TestSourcesWindow::currentSourceDecidesTheStatus_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("given");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("state");
    QTest::newRow("local entry over online") << 2 << 0 << "本地源" << 1;
    QTest::newRow("network entry over offline") << 1 << -1 << "联网" << 0;
    QTest::newRow("other type keeps the given status") << 7 << -1 << "断网" << -1;
}

void TestSourcesWindow::currentSourceDecidesTheStatus()
{
    QFETCH(int, type);
    QFETCH(int, given);
    QFETCH(QString, label);
    QFETCH(int, state);
    RepoInfor entry;
    entry.type = type;
    entry.name = QStringLiteral("entry");
    // The box is cleared so the one added entry becomes its current entry, which decides the
    // status.
    box()->clear();
    box()->addItem(entry.name, QVariant::fromValue(entry));
    // The report goes through the window's source connection, not the box, and the label is read
    // from the window.
    m_world->duties().sources->changeStatus(qint8(given));
    QCOMPARE(statusText(), label);
    QCOMPARE(offlineState, qint16(state));
}

void TestSourcesWindow::pagesGetTheSourceListAsMaps()
{
    // The page slot answers with the source list the box is filled from,
    // built afresh: what the box happens to show does not matter.
    RepoInfor stale;
    stale.name = QStringLiteral("Repo A");
    stale.source = QStringLiteral("deb file:///media/a softcenter/");
    stale.type = RepoInfor::Local;
    // The stale medium entry put in the box must not appear in the answer.
    box()->clear();
    box()->addItem(stale.name, QVariant::fromValue(stale));
    const QVariantList sources = m_window->orb()->showRepoInfor();
    // Orb's page slot and the source box must return identical lists.
    QCOMPARE(sources, m_world->duties().sourceBox->showRepoInfor());
    // With only the network reachable and no medium, the rebuilt list holds one active network
    // entry naming the repository host.
    QCOMPARE(sources.size(), 1);
    const QVariantMap network = sources.first().toMap();
    QCOMPARE(network.value(QStringLiteral("type")).toInt(), int(RepoInfor::Network));
    QVERIFY2(network.value(QStringLiteral("source")).toString().contains(QLatin1String("repo.example.org")),
             qPrintable(network.value(QStringLiteral("source")).toString()));
    QCOMPARE(network.value(QStringLiteral("active")).toBool(), true);
}

QTEST_MAIN(TestSourcesWindow)
#include "test_sources_window.moc"
