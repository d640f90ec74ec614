// The offline comment queue uploaded by the main window against the
// stand-in publishing server: batches of five confirmed by "succ", exactly
// the sent comments deleted, every other answer leaving the queue alone.
#include "PrivateSystemBus.h"
#include "PublishingServer.h"
#include "StoreFixture.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "net/CommentUploader.h"
#include "store/DbConnection.h"
#include "store/OfflineCommentDao.h"
#include "bridge/QTCallJS.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Inclusive run of ids used to spell out the expected batches: range(11, 12) gives {11, 12}, and
// from greater than to gives an empty list.
QList<int> range(int from, int to)
{
    QList<int> ids;
    for (int id = from; id <= to; ++id)
        ids.append(id);
    return ids;
}

} // namespace

// One main window serves the whole run, because building one is slow; each case gets a new
// StoreFixture and a reset comments route and server log in init(), and cleanup() waits until no
// batch is on its way.
class TestCommentUpload final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void twelveCommentsGoInBatchesOfFiveFiveTwo();
    void commentRecordedDuringABatchIsKept();
    void unconfirmedAnswersLeaveTheQueue_data();
    void unconfirmedAnswersLeaveTheQueue();
    void offlineSendsNothing();
    void silentServerHoldsOneRequestOnly();
    void batchTextKeepsSpecialCharacters();
    void queueSurvivesARestart();
    void connectionReportStartsTheUpload();

private:
    void queueComments(int count, const QString &content = QStringLiteral("good"));
    void openWindow();

    PrivateSystemBus m_bus;
    PublishingServer m_server;
    // Replaced in init() for every case, so each case starts from an empty queue file.
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    // Owned by m_world; set to null every time m_world is reset.
    MainWindow *m_window = nullptr;
};

void TestCommentUpload::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_server.start());
    // Set before any window is built, because openWindow() installs deployment settings read from
    // the environment.
    qputenv("SWC_SERVER_ORIGIN", m_server.origin().toUtf8());
    // The probe is not what these cases are about: the watch stays off and
    // the connection status is set by hand.
    qputenv("SWCENTER_DEMO_STATUS", "0");
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // A worker that only records its task lines: no test here may run apt.
    QVERIFY(m_dir->removeFile(QStringLiteral("apt-get-bash.py")));
    // The copy takes the name of the removed file so that the program runs it in its place.
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/support/stand_in_worker.py"),
                        m_dir->filePath(QStringLiteral("apt-get-bash.py"))));
    setProgramDir(m_dir->path());
    // One window for the cases (building one takes seconds); each case has
    // its own queue file.
    m_store = std::make_unique<StoreFixture>();
    openWindow();
}

void TestCommentUpload::cleanupTestCase()
{
    m_world.reset();
    m_window = nullptr;
    setProgramDir(QString());
    m_dir.reset();
    m_store.reset();
}

void TestCommentUpload::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    // Each case starts from a confirming server, mode succ and a body whose result is succ; cases
    // about other answers override one or both.
    QVERIFY(m_server.setMode(QStringLiteral("comments"), QStringLiteral("succ")));
    QVERIFY(m_server.serveBody(QStringLiteral("comments"), QStringLiteral("{\"result\":\"succ\",\"count\":5}")));
    // With the log cleared, uploads() shows only the requests of the current case.
    m_server.clearLog();
    // 0 is the value connectionReportStartsTheUpload expects once the link is reported up;
    // offlineSendsNothing sets -1 to stand for being offline.
    offlineState = 0;
}

void TestCommentUpload::cleanup()
{
    // The next case starts with nothing on its way.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->commentUploader()->isBatchInFlight(), 20000);
    // Back to -1 between cases; init() sets 0 again.
    offlineState = -1;
    m_store.reset();
}

void TestCommentUpload::openWindow()
{
    // An empty path loads the settings from the environment, and install() makes them the ones in
    // effect before the window reads them.
    DeploymentSettings::load(QString()).install(); // as start-up does: from the environment
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    // A failed QVERIFY in this helper returns only from openWindow; the test still counts as
    // failed.
    QVERIFY(m_world->waitForFirstCheck());
}

void TestCommentUpload::queueComments(int count, const QString &content)
{
    // Each comment goes into the current store; appuuid counts up from 1000 so the rows differ,
    // and the first failed add ends the loop.
    OfflineCommentDao queue;
    for (int i = 0; i < count; ++i) {
        OfflineComment comment;
        comment.appuuid = 1000 + i;
        comment.userid = 7;
        comment.username = QStringLiteral("user");
        comment.commentip = QStringLiteral("10.0.0.1");
        comment.commentcontent = content;
        comment.commentstatus = 1;
        comment.starcount = 4;
        comment.commenttime = QStringLiteral("2026-12-13 03:00:00");
        QVERIFY(queue.addOfflineComment(comment));
    }
}

void TestCommentUpload::twelveCommentsGoInBatchesOfFiveFiveTwo()
{
    // 12 comments must go as 5, 5 and 2, in queue order.
    queueComments(12);
    m_window->orb()->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 20000);
    // A count of zero only shows the last deletion; waiting for the uploader to be idle as well
    // makes the server log complete before it is compared.
    QTRY_VERIFY(!m_window->commentUploader()->isBatchInFlight());
    const QList<QList<int>> uploads = m_server.uploads();
    QCOMPARE(uploads, (QList<QList<int>>{range(1, 5), range(6, 10), range(11, 12)}));
}

void TestCommentUpload::commentRecordedDuringABatchIsKept()
{
    // Three queued: a "delete the first five" confirmation would also take
    // the comment recorded while the batch is on its way.
    QVERIFY(m_server.setMode(QStringLiteral("comments"), QStringLiteral("slow 1.5")));
    queueComments(3);
    m_window->orb()->connectServer();
    // The first request is logged, so the batch of three is on its way; the comment queued now
    // gets id 4.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, 10000);
    queueComments(1, QStringLiteral("late"));
    QVERIFY(m_window->commentUploader()->isBatchInFlight());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 20000);
    // Batch 1 to 3 and then 4 alone: only the sent ids were deleted, and the late comment went in
    // a batch of its own.
    QCOMPARE(m_server.uploads(), (QList<QList<int>>{range(1, 3), range(4, 4)}));
}

void TestCommentUpload::unconfirmedAnswersLeaveTheQueue_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("body");   // served instead of the usual one
    QTest::newRow("fail") << "fail" << QString();
    QTest::newRow("garbage") << "garbage" << QString();
    QTest::newRow("succ not first") << "nosucc" << QString();
    QTest::newRow("script text") << "script" << QString();
    QTest::newRow("HTTP 500 with succ") << "error 500" << QString();
    QTest::newRow("HTTP 404 with succ") << "error 404" << QString();
    QTest::newRow("dropped mid-reply") << "drop" << QString();
    // A confirmation padded beyond the 64 KiB cap is no confirmation.
    const QString oversized = QStringLiteral("{\"result\":\"succ\",\"pad\":\"%1\"}")
                                  .arg(QString(64 * 1024, QLatin1Char('x')));
    // The same oversized body once with its length announced and once ("nolength") without; both
    // must be refused.
    QTest::newRow("succ over the size cap") << "succ" << oversized;
    QTest::newRow("succ over the size cap, no length announced") << "nolength" << oversized;
}

void TestCommentUpload::unconfirmedAnswersLeaveTheQueue()
{
    QFETCH(QString, mode);
    QFETCH(QString, body);
    // Rows with an empty body keep the succ body from init() and change only the mode.
    QVERIFY(m_server.setMode(QStringLiteral("comments"), mode));
    if (!body.isEmpty())
        QVERIFY(m_server.serveBody(QStringLiteral("comments"), body));
    queueComments(7);
    m_window->orb()->connectServer();
    // Seven are queued but only the first five go out; after the answer is refused all seven
    // remain, and no second request follows by itself.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->commentUploader()->isBatchInFlight(), 20000);
    QCOMPARE(OfflineCommentDao().count(), 7);
    QCOMPARE(m_server.uploads(), QList<QList<int>>{range(1, 5)});
    // The same batch goes again at the next attempt, and only then.
    QVERIFY(m_server.setMode(QStringLiteral("comments"), QStringLiteral("succ")));
    QVERIFY(m_server.serveBody(QStringLiteral("comments"), QStringLiteral("{\"result\":\"succ\"}")));
    // A new connection report is what sends the batch again; the log then reads 1 to 5 twice,
    // followed by 6 and 7.
    m_window->orb()->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 20000);
    QCOMPARE(m_server.uploads(), (QList<QList<int>>{range(1, 5), range(1, 5), range(6, 7)}));
}

void TestCommentUpload::offlineSendsNothing()
{
    queueComments(3);
    // With -1 neither the connection report nor the uploadOfflineComment signal may send anything;
    // the 500 ms wait gives a request time to show in the log.
    offlineState = -1;
    m_window->orb()->connectServer();
    emit m_window->uploadOfflineComment();
    QTest::qWait(500);
    QVERIFY(m_server.uploads().isEmpty());
    QCOMPARE(OfflineCommentDao().count(), 3);
}

void TestCommentUpload::silentServerHoldsOneRequestOnly()
{
    QVERIFY(m_server.setMode(QStringLiteral("comments"), QStringLiteral("slow 3")));
    queueComments(2);
    m_window->orb()->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, 10000);
    for (int i = 0; i < 5; ++i)
        m_window->orb()->connectServer(); // connection reports while the batch is out
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 20000);
    QCOMPARE(m_server.uploads(), QList<QList<int>>{range(1, 2)});
}

void TestCommentUpload::batchTextKeepsSpecialCharacters()
{
    // Each of these characters breaks a raw query string: & and = split parameters, # starts a
    // fragment, + and % are decoded, and quotes and non-ASCII text need encoding.
    const QString content = QStringLiteral("a&b=c#d+e%f 好\"q\"");
    const QUrl url = CommentUploader::uploadUrl(QStringLiteral("http://h:82/softcenter_new"),
                                                QStringLiteral("[{\"commentcontent\":\"%1\"}]").arg(content));
    QCOMPARE(url.path(), QStringLiteral("/softcenter_new/syncCommentInfo.action"));
    QVERIFY(!url.hasFragment());
    // Decoded, the query is one info parameter that wraps the batch in a comments object.
    QCOMPARE(url.query(QUrl::FullyDecoded),
             QStringLiteral("info={\"comments\":[{\"commentcontent\":\"%1\"}]}").arg(content));
    // No raw & in the encoded query, so the & from the comment text was percent-encoded and the
    // server sees a single parameter.
    QCOMPARE(url.query(QUrl::FullyEncoded).count(QLatin1Char('&')), 0);

    // The same text then goes through a real upload and must be confirmed and deleted.
    queueComments(1, content);
    m_window->orb()->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 10000);
    QCOMPARE(m_server.uploads(), QList<QList<int>>{range(1, 1)});
}

void TestCommentUpload::queueSurvivesARestart()
{
    // fail keeps the first batch queued; the window is then destroyed with all seven comments
    // still on disk.
    QVERIFY(m_server.setMode(QStringLiteral("comments"), QStringLiteral("fail")));
    queueComments(7);
    m_window->orb()->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, 10000);
    QTRY_VERIFY(!m_window->commentUploader()->isBatchInFlight());
    m_world.reset();
    m_window = nullptr;

    // A new program run: the connection is registered afresh on the file.
    addConnection(DbConnection::OfflineComment, m_store->path(QStringLiteral("data/offlineappcomment.db")));
    QVERIFY(m_server.setMode(QStringLiteral("comments"), QStringLiteral("succ")));
    openWindow();
    // Before any connection report the reopened queue still holds all seven.
    QCOMPARE(OfflineCommentDao().count(), 7);
    m_window->orb()->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 20000);
    // The log spans both runs: the refused batch, the same batch again, then the rest.
    QCOMPARE(m_server.uploads(), (QList<QList<int>>{range(1, 5), range(1, 5), range(6, 7)}));
}

void TestCommentUpload::connectionReportStartsTheUpload()
{
    // The window is built again below with the probe switched on, so the current one must be
    // destroyed first.
    m_world.reset();
    m_window = nullptr;
    // Starting offline means only the probe's report can bring offlineState to 0 and start the
    // upload.
    offlineState = -1;
    queueComments(6);
    qunsetenv("SWCENTER_DEMO_STATUS");
    qputenv("SWC_PROBE_HOST", "127.0.0.1");
    // Points the probe at the local server's probe port, where setProbe("answer") makes it reply.
    qputenv("SWC_PROBE_PORT", QByteArray::number(m_server.probePort()));
    QVERIFY(m_server.setProbe(QStringLiteral("answer")));
    openWindow();
    // There is no connectServer() call: the upload of six comments, as 5 and 1, must come from the
    // probe's report alone.
    QTRY_COMPARE_WITH_TIMEOUT(OfflineCommentDao().count(), 0, 20000);
    QCOMPARE(offlineState, qint16(0));
    QCOMPARE(m_server.uploads(), (QList<QList<int>>{range(1, 5), range(6, 6)}));
    qunsetenv("SWC_PROBE_HOST");
    qunsetenv("SWC_PROBE_PORT");
    qputenv("SWCENTER_DEMO_STATUS", "0");
}

QTEST_MAIN(TestCommentUpload)
#include "test_comment_upload.moc"
