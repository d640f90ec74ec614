// Closing the real window while package tasks run: the question names how
// many, and "继续" (go on) keeps the program and its running task alive.
// The tasks are started from a page, as a user starts them; the worker is a
// stand-in that records its task lines and never finishes one.
#include "PrivateSystemBus.h"
#include "StoreFixture.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "tasks/APTTaskManager.h"
#include "ui/MainWindow.h"
#include "ui/warningDialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>
#include <signal.h>

namespace {
// Generous on purpose, because loading pages and starting the worker process take real time.
const int kWaitMs = 30000;
}

class TestCloseWithTasks final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void closingAsksWithTheCountAndGoingOnKeepsTheTask();

private:
    QStringList workerLines() const;
    qint64 workerPid() const;

    PrivateSystemBus m_bus;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

void TestCloseWithTasks::initTestCase()
{
    // QVERIFY in initTestCase stops the whole test case, so nothing below runs without the private
    // bus.
    QVERIFY(m_bus.start());
    qputenv("SWCENTER_DEMO_STATUS", "0");
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // QFile::copy does not overwrite an existing file, so the program's own worker script is
    // removed first.
    QVERIFY(m_dir->removeFile(QStringLiteral("apt-get-bash.py")));
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/support/stand_in_worker.py"),
                        m_dir->filePath(QStringLiteral("apt-get-bash.py"))));
    // Set before the store and the window are made, so that both work in this directory and its
    // copied worker.
    setProgramDir(m_dir->path());
    m_store = std::make_unique<StoreFixture>();
    // Two catalogue entries, so that two install tasks can be queued at the same time.
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swcclose-a")));
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swcclose-b")));
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    QVERIFY(m_world->show());
    QVERIFY(m_world->waitForFirstCheck(kWaitMs));
}

void TestCloseWithTasks::cleanupTestCase()
{
    // Torn down in reverse order: the window goes first while its program directory and store
    // still exist.
    m_world.reset();
    m_window = nullptr;
    setProgramDir(QString());
    m_dir.reset();
    m_store.reset();
    qunsetenv("SWCENTER_DEMO_STATUS");
}

QStringList TestCloseWithTasks::workerLines() const
{
    QFile log(m_dir->filePath(QStringLiteral("received.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // The worker writes one task line per line; SkipEmptyParts drops the empty piece after the
    // last newline. A missing log means nothing has been received yet and gives an empty list.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 TestCloseWithTasks::workerPid() const
{
    QFile file(m_dir->filePath(QStringLiteral("worker.pid")));
    // 0 while the worker has not yet written its pid file.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

void TestCloseWithTasks::closingAsksWithTheCountAndGoingOnKeepsTheTask()
{
    // Online, on the home page, whose install buttons call QT.installSoftware.
    m_world->duties().sources->changeStatus(0);
    // The slot is invoked by name through the meta-object, as the button click would do, to open
    // the home page.
    QVERIFY(QMetaObject::invokeMethod(m_window, "on_suoyou_clicked"));
    QWebFrame *frame = m_window->webView()->page()->mainFrame();
    // The page's QT object is added after loading, so the test waits until installSoftware exists
    // before calling it.
    QVERIFY(QTest::qWaitFor([&] { return frame->evaluateJavaScript("typeof QT.installSoftware").toString()
                                         == QLatin1String("function"); }, kWaitMs));
    // Both installs are queued in one script. Only the first line reaches the worker, because it
    // never finishes a task, yet the engine counts both.
    frame->evaluateJavaScript("QT.installSoftware('swcclose-a', ''); QT.installSoftware('swcclose-b', '')");
    APTTaskManager *engine = m_world->services().pageObject->taskManager();
    QVERIFY(QTest::qWaitFor([&] { return workerLines().contains(QStringLiteral("install swcclose-a")); }, kWaitMs));
    QCOMPARE(engine->taskCount(), 2);

    // If the close had started quitting, aboutToQuit would be recorded here.
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    m_window->close();
    QPointer<warningDialog> question;
    // The question is found as a child warningDialog of the window and polled until it is visible.
    QVERIFY(QTest::qWaitFor([&] {
        question = m_window->findChild<warningDialog *>();
        return question && question->isVisible();
    }, kWaitMs));
    QCOMPARE(question->findChild<QLabel *>(QStringLiteral("ShowLabel"))->text(),
             QStringLiteral("软件中心有2任务在进行,是否退出？"));

    // "继续": the program goes on in the tray with its tasks.
    question->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    QVERIFY(QTest::qWaitFor([&] { return question.isNull() || !question->isVisible(); }, kWaitMs));
    // Gives a quit that the click might have triggered time to happen before the checks below.
    QTest::qWait(500);
    QCOMPARE(quitting.size(), 0);
    QCOMPARE(engine->taskCount(), 2);
    QVERIFY(engine->isWorkerRunning());
    const qint64 pid = workerPid();
    // Signal 0 only tests that the worker process still exists.
    QVERIFY(pid > 0 && ::kill(pid_t(pid), 0) == 0);
    // A later close asks again, with the same count.
    m_window->close();
    QVERIFY(QTest::qWaitFor([&] {
        question = m_window->findChild<warningDialog *>();
        return question && question->isVisible();
    }, kWaitMs));
    QCOMPARE(question->findChild<QLabel *>(QStringLiteral("ShowLabel"))->text(),
             QStringLiteral("软件中心有2任务在进行,是否退出？"));
    question->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    // Checked straight after the click, because a quit would already be under way here.
    QCOMPARE(quitting.size(), 0);
}

QTEST_MAIN(TestCloseWithTasks)
#include "test_close_with_tasks.moc"
