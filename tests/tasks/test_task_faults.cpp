// The task engine meeting the faults of a real desktop, against a worker
// stand-in that speaks the worker's protocol: the worker's ASCII reasons
// shown in the pages' words, a task that waits for another program's lock
// (not a hang, cancellable, going on by itself), the repair task line and
// the repair state that dpkg's audit and the tasks' reports drive, and,
// with the machine's real dpkg, the start after a task that was killed.

#include "LocalAptRepo.h"
#include "RecordingPages.h"
#include "StandInWorker.h"
#include "StoreFixture.h"

#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/APTTaskManager.h"
#include "tasks/InstalledStateWatch.h"
#include "tasks/RepairState.h"
#include "tasks/WorkerNote.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

// Builds one report line in the worker's semicolon-separated form, with the progress field fixed
// at 0. The flags argument holds a semicolon of its own, so it fills two fields; the second of
// them is the one the lock-wait test sees as APT_CANCEL_STATUS. For example, datagram("install",
// "app-a", "success", "") gives "install;app-a;success;;;;0;no;no;;;". The multi-argument arg()
// fills %1 to %5 in one pass, so a '%' inside a message is not substituted again.
QByteArray datagram(const QString &command, const QString &key, const QString &status, const QString &message,
                    const QString &flags = QStringLiteral("no;no"))
{
    return QStringLiteral("%1;%2;%3;;;;0;%4;%5;;").arg(command, key, status, flags, message).toLatin1();
}

qint16 storedStatus(const QString &name)
{
    // An empty packageName stands for "no row found", and the function then reports 0. This is why
    // 0 means "no row" in the expectations below.
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

QJsonObject parsed(const QString &json)
{
    // A text that is not valid JSON gives an empty object, so a lookup of any key in it yields an
    // empty value rather than a crash.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The state the pages were last told (repairStateChanged's argument).
QJsonObject lastRepairCall(RecordingPages &pages)
{
    const QStringList calls = pages.calls(pages.mainView(), QStringLiteral("repairStateChanged"));
    if (calls.isEmpty())
        return {};
    // Each recorded call is a JSON array of that call's arguments, and only the first argument is
    // the state object. With no call recorded yet the result is an empty object, so QTRY
    // comparisons keep retrying instead of failing at once.
    return QJsonDocument::fromJson(calls.last().toUtf8()).array().first().toObject();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // Truncates the file, so writing an empty array leaves an empty file, which the audit reads as
    // nothing to repair. The result is false if the file cannot be opened or if fewer bytes are
    // written than given.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QString runDpkg(const QStringList &arguments)
{
    QProcess dpkg;
    // stdout and stderr are merged so that the text returned can be shown in full in a QVERIFY2
    // failure message.
    dpkg.setProcessChannelMode(QProcess::MergedChannels);
    dpkg.start(QStringLiteral("dpkg"), arguments);
    // Waits up to 120 s. The exit code is not checked: callers judge the outcome through dpkg's
    // state afterwards, and the output only explains a failure.
    dpkg.waitForFinished(120000);
    return QString::fromLocal8Bit(dpkg.readAll());
}

// Output shaped like `dpkg --audit`, in which app-a appears under both headings. The reason
// expected from it lists each package once, "app-a、app-b", so the repair state has to drop
// repeated names.
const char kAuditFinding[] = "The following packages are only half configured, probably due to problems\n"
                             "configuring them the first time.  The configuration should be retried using\n"
                             "dpkg --configure <package> or the configure menu option in dselect:\n"
                             " app-a                A test package\n"
                             "The following packages have been unpacked but not yet configured.\n"
                             " app-b                Another test package\n"
                             " app-a                A test package\n";

} // namespace

// Each slot runs with its own store, worker and pages, built in init() and torn down in cleanup().
// The manager is only started by startManager(), so a test can first seed rows or the audit file.
class TaskFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void humanSizes_data();
    void humanSizes();
    void workerReasonsAreShownInTheirWords_data();
    void workerReasonsAreShownInTheirWords();

    void lockWaitIsShownAndGoesOnByItself();
    void lockWaitCanBeCancelled();

    void repairRunsThroughTheEngine_data();
    void repairRunsThroughTheEngine();
    void repairIsQueuedOnce();

    void auditRaisesAndClearsTheRepairState();
    void auditWaitsForTheRunningTask();
    void needsRepairReportRaisesTheStateUntilARepair();
    void failedRepairKeepsTheBannerAndSaysWhy();
    void workerKilledMidTaskLeadsToTheAudit();
    void successWritesTheRowEvenWhenItWent();

    void restartAfterAKilledTaskFollowsDpkg();

private:
    void startManager();
    void useAuditFile();

    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<StandInWorker> m_worker;
    std::unique_ptr<RecordingPages> m_pages;
    std::unique_ptr<APTTaskManager> m_manager;
    // Built on the manager's pointer, so it has to be destroyed before the manager.
    std::unique_ptr<RepairState> m_repair;
    // Lives as long as the test object. Every test's audit file sits in this directory and is
    // overwritten by init().
    QTemporaryDir m_auditDir;
    QString m_auditFile;
};

void TaskFaultsTest::init()
{
    // A fresh store for each test, holding catalogue entries for app-a and app-b only; the restart
    // test adds its own package.
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    for (const char *name : {"app-a", "app-b"})
        QVERIFY(m_store->addCatalogueEntry(QString::fromLatin1(name)));
    m_worker = std::make_unique<StandInWorker>();
    QVERIFY(m_worker->isValid());
    m_pages = std::make_unique<RecordingPages>();
    QVERIFY(m_pages->isLoaded());
    m_auditFile = m_auditDir.filePath(QStringLiteral("audit"));
    // Starts every test with an empty audit file, so an audit reads as clean until a test writes a
    // finding.
    QVERIFY(writeFile(m_auditFile, QByteArray()));
}

void TaskFaultsTest::cleanup()
{
    // The reverse order of construction: the repair state goes before the manager it points to,
    // and the manager goes before the pages that follow it and the worker it talks to.
    m_repair.reset();
    m_manager.reset();
    m_pages.reset();
    m_worker.reset();
    m_store.reset();
}

void TaskFaultsTest::startManager()
{
    // The manager connects to the worker's port. The repair state is built after it because its
    // constructor takes the manager, and both are wired to the pages before the wait.
    m_manager = std::make_unique<APTTaskManager>(m_worker->port());
    m_pages->qtCallJS()->follow(m_manager.get());
    m_repair = std::make_unique<RepairState>(m_manager.get());
    m_pages->qtCallJS()->followRepair(m_repair.get());
    // Later sends to the worker rely on the connection being up, so each test waits here until the
    // manager sees the worker running.
    QTRY_VERIFY(m_manager->isWorkerRunning());
}

// dpkg's audit, as the test writes it into a file.
void TaskFaultsTest::useAuditFile()
{
    // `cat` of the test's file makes the audit's output exactly the file's contents, so a test
    // controls what dpkg "reports" by rewriting the file.
    m_repair->setAuditCommand(QStringLiteral("/bin/cat"), {m_auditFile});
}

// ---- The worker's reasons -------------------------------------------------

void TaskFaultsTest::humanSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Sizes are taken in steps of 1024. 1536 / 1024 = 1.5 KB; 12897485 / 1048576 ≈ 12.30 MB, shown
    // as 12.3; 134217728 is exactly 128 MB and shows no decimal; 5368709120 is exactly 5 GB and
    // keeps one, "5.0".
    QTest::newRow("bytes") << qint64(512) << "512 B";
    QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB";
    QTest::newRow("megabytes") << qint64(12897485) << "12.3 MB";
    QTest::newRow("hundreds") << qint64(134217728) << "128 MB";
    QTest::newRow("gigabytes") << qint64(5368709120) << "5.0 GB";
}

void TaskFaultsTest::humanSizes()
{
    QFETCH(qint64, bytes);
    // QTEST compares the result with the current row's "text" column.
    QTEST(WorkerNote::humanSize(bytes), "text");
}

void TaskFaultsTest::workerReasonsAreShownInTheirWords_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");          // the record's progressText; "*" + prefix: starts with
    QTest::addColumn<int>("stored");             // the store's status after it (0: no row)
    QTest::addColumn<bool>("dialog");            // the broken-dependencies dialog is asked for
    QTest::addColumn<bool>("repairNeeded");      // the repair state is raised

    // 900 characters, longer than the 600 that the maintainer-script row expects to be kept.
    const QString longLines = QStringLiteral("x").repeated(900);
    QTest::newRow("waiting for a lock")
        << "inprogress" << "waiting for lock: unattended-upgr"
        << QStringLiteral("正在等待其他软件管理程序（unattended-upgr）结束…") << 2 << false << false;
    // The holder's name is not passed through as given: text that is not a plain command name is
    // shown as "unknown", so no markup from the worker reaches the page.
    QTest::newRow("a holder name that is not a command name")
        << "inprogress" << "waiting for lock: <img src=x>"
        << QStringLiteral("正在等待其他软件管理程序（unknown）结束…") << 2 << false << false;
    // Both byte counts are rendered with humanSize: 12897485 as 12.3 MB and 1048576 as 1.0 MB.
    QTest::newRow("not enough disk space")
        << "failed" << "not enough disk space: need 12897485, free 1048576"
        << QStringLiteral("磁盘空间不足：需要 12.3 MB，可用 1.0 MB") << 0 << false << false;
    // A cacheBroken report whose message starts with "needs repair:" raises the repair state and
    // does not ask for the dependency dialog. The task is not over, so its row stays.
    QTest::newRow("needs repair, first report")
        << "cacheBroken" << "needs repair: E: dpkg was interrupted, you must manually run 'dpkg --configure -a'"
        << QStringLiteral("需要先修复软件包系统：E: dpkg was interrupted, you must manually run 'dpkg --configure -a'")
        << 2 << false << true;
    // The same prefix on a failed report also raises the repair state; the failed task's row is
    // removed.
    QTest::newRow("needs repair, final report")
        << "failed" << "needs repair: E: Unmet dependencies."
        << QStringLiteral("需要先修复软件包系统：E: Unmet dependencies.") << 0 << false << true;
    // Without the "needs repair:" prefix, cacheBroken keeps asking for the dialog and leaves the
    // message as it is.
    QTest::newRow("broken without a repair reason keeps the dialog")
        << "cacheBroken" << "E: Broken packages" << "E: Broken packages" << 2 << true << false;
    QTest::newRow("maintainer script")
        << "failed"
        << "maintainer script failed: dpkg: error processing package app-a (--configure): / "
           "installed app-a package post-installation script subprocess returned error exit status 1"
        << QStringLiteral("软件包的安装脚本出错：dpkg: error processing package app-a (--configure): / installed "
                          "app-a package post-installation script subprocess returned error exit status 1")
        << 0 << false << false;
    // Only the first 600 characters of the script's output follow the prefix.
    QTest::newRow("maintainer script lines are capped")
        << "failed" << QStringLiteral("maintainer script failed: ") + longLines
        << QStringLiteral("软件包的安装脚本出错：") + longLines.left(600) << 0 << false << false;
    QTest::newRow("a repair that left packages half-way")
        << "failed" << "repair incomplete: app-b half-configured"
        << QStringLiteral("修复没有全部完成，dpkg 仍然报告：app-b half-configured") << 0 << false << false;
    // For downloadFailed the worker's message, URL included, is replaced by a fixed text about the
    // network.
    QTest::newRow("network lost mid-download")
        << "downloadFailed" << "E: Failed to fetch http://127.0.0.1:9/a.deb  Connection failed"
        << QStringLiteral("下载失败：网络连接中断或软件源无法访问，请检查网络后重试") << 0 << false << false;
    QTest::newRow("any other reason as it is")
        << "failed" << "E: Unable to locate package app-a" << "E: Unable to locate package app-a" << 0 << false
        << false;
    QTest::newRow("progress text as it is")
        << "inprogress" << "Unpacking app-a (amd64)" << "Unpacking app-a (amd64)" << 2 << false << false;
}

// For each row an install of app-a is queued and a single report is sent for it. The empty audit
// file means any raised repair state can only come from the report itself.
void TaskFaultsTest::workerReasonsAreShownInTheirWords()
{
    QFETCH(QString, status);
    QFETCH(QString, message);
    startManager();
    useAuditFile();
    QSignalSpy dialog(m_manager.get(), &APTTaskManager::cacheBroken);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // The pages may already hold records from queuing the task, so the count taken here lets the
    // wait below spot exactly the one record the report adds.
    const int before = m_pages->recordsOf(QStringLiteral("app-a")).size();
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), status, message));
    QTRY_COMPARE(m_pages->recordsOf(QStringLiteral("app-a")).size(), before + 1);

    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-a")).last();
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), status);
    QTEST(shown.value(QStringLiteral("progressText")).toString(), "shown");
    QTEST(int(storedStatus(QStringLiteral("app-a"))), "stored");
    // The spy on cacheBroken tells whether the dialog was asked for.
    QTEST(!dialog.isEmpty(), "dialog");
    QTEST(m_repair->state() == RepairState::State::Needed, "repairNeeded");
}

// ---- Waiting for another program's lock ------------------------------------

void TaskFaultsTest::lockWaitIsShownAndGoesOnByItself()
{
    startManager();
    // Each updateprogress emission is one change of the status line, carrying its text and a code;
    // the test counts emissions to know that each report was handled.
    QSignalSpy statusLine(m_pages->qtCallJS(), &QTCallJS::updateprogress);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    // A second task is queued so the test can check that it is not sent while the first is still
    // waiting for the lock.
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    const QString waiting = QStringLiteral("正在等待其他软件管理程序（apt-get）结束…");

    // Longer than the old fixed 30 s time-out would matter here: what counts
    // is that nothing in the engine ends a task that keeps reporting.
    for (int i = 0; i < 4; ++i) {
        m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("inprogress"),
                                QStringLiteral("waiting for lock: apt-get"), QStringLiteral("no;yes")));
        // Each lock report adds exactly one status line with the same text and code 16.
        QTRY_COMPARE(statusLine.size(), i + 1);
        QCOMPARE(statusLine.last().at(0).toString(), waiting);
        QCOMPARE(statusLine.last().at(1).toInt(), 16);
        // Time passes between reports so that the task is shown to stay alive across a longer
        // span.
        QTest::qWait(300);
    }
    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-a")).last();
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("inprogress"));
    QCOMPARE(shown.value(QStringLiteral("progressText")).toString(), waiting);
    QCOMPARE(shown.value(QStringLiteral("APT_CANCEL_STATUS")).toString(), QStringLiteral("yes"));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(SoftwareStatus::Installing));
    // The manager sends one task at a time. The second install is only sent after the first ends,
    // which waitForLines(2) confirms further down.
    QCOMPARE(m_worker->received().size(), 1);   // the next task waits its turn

    // The lock is free: the task goes on, the status line is taken down.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("inprogress"),
                            QStringLiteral("Unpacking app-a (amd64)")));
    // The first ordinary progress report after the waits brings a fifth emission, with empty text
    // and a code other than 16 or -1.
    QTRY_COMPARE(statusLine.size(), 5);
    QVERIFY(statusLine.last().at(0).toString().isEmpty());
    QVERIFY(statusLine.last().at(1).toInt() != 16 && statusLine.last().at(1).toInt() != -1);
    // Success ends the task and frees the queue, which is why the worker then receives the second
    // install.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success"), QString()));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(SoftwareStatus::Installed));
}

void TaskFaultsTest::lockWaitCanBeCancelled()
{
    startManager();
    QSignalSpy statusLine(m_pages->qtCallJS(), &QTCallJS::updateprogress);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("inprogress"),
                            QStringLiteral("waiting for lock: packagekitd"), QStringLiteral("no;yes")));
    QTRY_COMPARE(statusLine.size(), 1);

    // Cancelling while the task waits for the lock sends "cancel app-a" to the worker; the task
    // only ends once the worker answers.
    m_manager->cancelAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received().last(), QStringLiteral("cancel app-a"));
    // The worker's answer, with cancel as both the command and the status, and "cancelled" as its
    // message.
    m_worker->send("cancel;app-a;cancel;;;;100;no;yes;cancelled;;");
    QTRY_COMPARE(m_pages->recordsOf(QStringLiteral("app-a")).last().value(QStringLiteral("softwareStatus")).toInt(),
                 int(SoftwareStatus::Cancelled));
    // A cancelled install leaves no row and no task, and a second status-line emission with empty
    // text takes the line down.
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
    QCOMPARE(m_manager->taskCount(), 0);
    QTRY_COMPARE(statusLine.size(), 2);
    QVERIFY(statusLine.last().at(0).toString().isEmpty());
}

// ---- The repair task -------------------------------------------------------

void TaskFaultsTest::repairRunsThroughTheEngine_data()
{
    QTest::addColumn<QString>("final");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A successful repair has an empty message and shows empty progress text; the failure rows are
    // shown word for word.
    QTest::newRow("success") << "success" << "" << "";
    QTest::newRow("refused removal")
        << "failed" << "removal refused: it would remove apt (needed by the software center)"
        << "removal refused: it would remove apt (needed by the software center)";
    QTest::newRow("no root rights") << "notAuthorized" << "root rights were not granted"
                                    << "root rights were not granted";
}

void TaskFaultsTest::repairRunsThroughTheEngine()
{
    QFETCH(QString, final);
    QFETCH(QString, message);
    startManager();
    // The repair line has an empty key, so the worker receives "repair " with a trailing space,
    // and its records are filed under "repair".
    m_manager->repair();
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("repair ")});
    QTRY_VERIFY(!m_pages->recordsOf(QStringLiteral("repair")).isEmpty());
    QCOMPARE(m_pages->recordsOf(QStringLiteral("repair")).first().value(QStringLiteral("APT_EXEC_STATUS")).toString(),
             QStringLiteral("pending"));

    // Field 7 carries the progress, here 40. It reaches the record's PROGRESS, the repair state's
    // JSON and a "repairing" call to the pages.
    m_worker->send("repair;;inprogress;;;;40;no;no;Setting up app-a (1.0) ...;;");
    QTRY_COMPARE(m_pages->recordsOf(QStringLiteral("repair")).last().value(QStringLiteral("PROGRESS")).toInt(), 40);
    QCOMPARE(m_repair->state(), RepairState::State::Repairing);
    QCOMPARE(parsed(m_repair->json()).value(QStringLiteral("progress")).toInt(), 40);
    QTRY_COMPARE(lastRepairCall(*m_pages).value(QStringLiteral("state")).toString(), QStringLiteral("repairing"));

    m_worker->send(datagram(QStringLiteral("repair"), QString(), final, message));
    QTRY_COMPARE(m_pages->recordsOf(QStringLiteral("repair")).last().value(QStringLiteral("APT_EXEC_STATUS")).toString(),
                 final);
    QTEST(m_pages->recordsOf(QStringLiteral("repair")).last().value(QStringLiteral("progressText")).toString(), "shown");
    // Whatever the outcome, the repair task leaves the queue empty and the manager not busy.
    QCOMPARE(m_manager->taskCount(), 0);
    QVERIFY(!m_manager->isBusy());
}

void TaskFaultsTest::repairIsQueuedOnce()
{
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->repair();
    // The second repair is dropped because one is already waiting in the queue, so the count is
    // the install plus a single repair.
    m_manager->repair();   // waits already: nothing more
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(m_manager->taskCount(), 2);
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success"), QString()));
    QVERIFY(m_worker->waitForLines(2));
    // The same holds while the repair runs. The short wait gives a wrongly sent third line the
    // time to arrive before the exact list is compared.
    m_repair->requestRepair();   // runs already: nothing more
    QTest::qWait(200);
    QCOMPARE(m_worker->received(), (QStringList{QStringLiteral("install app-a"), QStringLiteral("repair ")}));
    // Until the audit after it has answered the repair is not over.
    m_repair->setAuditCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1")});
    m_worker->send(datagram(QStringLiteral("repair"), QString(), QStringLiteral("success"), QString()));
    QTRY_COMPARE(m_manager->taskCount(), 0);
    // The task has left the queue, but until that audit answers the state is still Repairing and a
    // new request is ignored, as the unchanged line count shows.
    m_repair->requestRepair();
    QCOMPARE(m_repair->state(), RepairState::State::Repairing);
    // The audit printed nothing, so it counts as clean and the state returns to Clean.
    QTRY_COMPARE(m_repair->state(), RepairState::State::Clean);
    QCOMPARE(m_worker->received().size(), 2);
    // Once it ended a new repair may be asked for.
    m_repair->requestRepair();
    // Only after that does a request send a third line.
    QVERIFY(m_worker->waitForLines(3));
}

// ---- The repair state --------------------------------------------------------

void TaskFaultsTest::auditRaisesAndClearsTheRepairState()
{
    startManager();
    useAuditFile();
    QSignalSpy changed(m_repair.get(), &RepairState::changed);
    QSignalSpy repaired(m_repair.get(), &RepairState::repaired);
    // An audit of the empty file leaves the state Clean. changed is not emitted, because the state
    // did not change.
    m_repair->audit();
    QTRY_VERIFY(!m_repair->isAuditPending());
    QCOMPARE(m_repair->state(), RepairState::State::Clean);
    QCOMPARE(changed.size(), 0);

    // The second audit reads kAuditFinding and raises Needed, with a reason that names each
    // package found once.
    QVERIFY(writeFile(m_auditFile, kAuditFinding));
    m_repair->audit();
    QTRY_COMPARE(m_repair->state(), RepairState::State::Needed);
    const QJsonObject needed = parsed(m_repair->json());
    QCOMPARE(needed.value(QStringLiteral("state")).toString(), QStringLiteral("needed"));
    QCOMPARE(needed.value(QStringLiteral("reason")).toString(),
             QStringLiteral("有软件包没有安装或配置完成（上次的软件包操作被中断）：app-a、app-b"));
    QTRY_COMPARE(lastRepairCall(*m_pages).value(QStringLiteral("state")).toString(), QStringLiteral("needed"));

    // The repair, then dpkg's audit is clean: the banner goes.
    m_repair->requestRepair();
    QVERIFY(m_worker->waitForLines(1));
    QTRY_COMPARE(m_repair->state(), RepairState::State::Repairing);
    // The file is emptied before the success is sent, because the audit run after the repair reads
    // it then. Only a clean result emits repaired and brings back Clean.
    QVERIFY(writeFile(m_auditFile, QByteArray()));
    m_worker->send(datagram(QStringLiteral("repair"), QString(), QStringLiteral("success"), QString()));
    QTRY_COMPARE(repaired.size(), 1);
    QCOMPARE(m_repair->state(), RepairState::State::Clean);
    QTRY_COMPARE(lastRepairCall(*m_pages).value(QStringLiteral("state")).toString(), QStringLiteral("clean"));
}

// A package being unpacked is half-installed for a moment: an audit taken
// then would raise the banner for nothing.
void TaskFaultsTest::auditWaitsForTheRunningTask()
{
    startManager();
    useAuditFile();
    QVERIFY(writeFile(m_auditFile, kAuditFinding));
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // Asked for while the install runs, the audit is held back: it stays pending and the findings
    // in the file are not read yet.
    m_repair->audit();
    QTest::qWait(300);
    QVERIFY(m_repair->isAuditPending());
    QCOMPARE(m_repair->state(), RepairState::State::Clean);

    // The install ends well and dpkg is sound again: nothing to repair.
    QVERIFY(writeFile(m_auditFile, QByteArray()));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success"), QString()));
    QTRY_VERIFY(!m_repair->isAuditPending());
    QCOMPARE(m_repair->state(), RepairState::State::Clean);

    // A task that failed leaves dpkg half-way: the audit after it tells.
    QVERIFY(writeFile(m_auditFile, kAuditFinding));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(2));
    // The message lacks the "needs repair:" prefix, so the Needed state comes from the audit that
    // follows the failed task, not from the report. No audit() call is made here.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-b"), QStringLiteral("failed"),
                            QStringLiteral("E: Sub-process /usr/bin/dpkg returned an error code (1)")));
    QTRY_COMPARE(m_repair->state(), RepairState::State::Needed);
}

// Broken dependencies do not show in dpkg's audit: only a repair that
// succeeded ends what a task met, and the task may be asked for again.
void TaskFaultsTest::needsRepairReportRaisesTheStateUntilARepair()
{
    startManager();
    useAuditFile();
    QSignalSpy dialog(m_manager.get(), &APTTaskManager::cacheBroken);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // ignoreMessage also makes the test fail if this debug line never comes, so the cacheBroken
    // report has to log it.
    QTest::ignoreMessage(QtDebugMsg, "EXEC_CACHEBROKEN######");
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("cacheBroken"),
                            QStringLiteral("needs repair: E: Unmet dependencies.")));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("failed"),
                            QStringLiteral("needs repair: E: Unmet dependencies.")));
    QTRY_COMPARE(m_manager->taskCount(), 0);
    QCOMPARE(m_repair->state(), RepairState::State::Needed);
    QVERIFY(dialog.isEmpty());
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));

    // The audit file is empty, yet Needed stays: a state raised by a report is only cleared by a
    // successful repair.
    m_repair->audit();   // clean, but the dependencies are still broken
    QTRY_VERIFY(!m_repair->isAuditPending());
    QCOMPARE(m_repair->state(), RepairState::State::Needed);

    m_repair->requestRepair();
    QVERIFY(m_worker->waitForLines(2));
    m_worker->send(datagram(QStringLiteral("repair"), QString(), QStringLiteral("success"), QString()));
    // The repair's success is followed by an audit of the still-empty file, which brings Clean.
    QTRY_COMPARE(m_repair->state(), RepairState::State::Clean);

    // The task is asked for again and goes through.
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(3));
    QCOMPARE(m_worker->received().last(), QStringLiteral("install app-a"));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success"), QString()));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-a")), qint16(SoftwareStatus::Installed));
}

void TaskFaultsTest::failedRepairKeepsTheBannerAndSaysWhy()
{
    startManager();
    useAuditFile();
    QVERIFY(writeFile(m_auditFile, kAuditFinding));
    m_repair->audit();
    QTRY_COMPARE(m_repair->state(), RepairState::State::Needed);
    m_repair->requestRepair();
    QVERIFY(m_worker->waitForLines(1));
    // The repair's failure reason is shown under the same prefix as a task's maintainer-script
    // failure.
    m_worker->send(datagram(QStringLiteral("repair"), QString(), QStringLiteral("failed"),
                            QStringLiteral("maintainer script failed: app-a postinst: exit status 1")));
    QTRY_COMPARE(m_repair->state(), RepairState::State::Needed);
    QTRY_VERIFY(!m_repair->isAuditPending());
    const QJsonObject state = parsed(m_repair->json());
    QCOMPARE(state.value(QStringLiteral("message")).toString(),
             QStringLiteral("软件包的安装脚本出错：app-a postinst: exit status 1"));
    QTRY_COMPARE(lastRepairCall(*m_pages).value(QStringLiteral("message")).toString(),
                 state.value(QStringLiteral("message")).toString());
    // Even a clean audit now does not hide a repair that failed.
    QVERIFY(writeFile(m_auditFile, QByteArray()));
    // After a failed repair even a clean audit leaves the state Needed.
    m_repair->audit();
    QTRY_VERIFY(!m_repair->isAuditPending());
    QCOMPARE(m_repair->state(), RepairState::State::Needed);
}

// The worker killed while dpkg unpacked: the task fails, and the audit after
// it finds the package half-way.
void TaskFaultsTest::workerKilledMidTaskLeadsToTheAudit()
{
    startManager();
    useAuditFile();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("inprogress"),
                            QStringLiteral("Unpacking app-a (amd64)")));
    QTRY_COMPARE(m_pages->recordsOf(QStringLiteral("app-a")).last().value(QStringLiteral("progressText")).toString(),
                 QStringLiteral("Unpacking app-a (amd64)"));
    // Written before the kill, so the audit run after the failed task finds the package half-way.
    QVERIFY(writeFile(m_auditFile, kAuditFinding));
    // The worker's process id is only known once it has started; the kill needs a positive pid.
    QTRY_VERIFY(m_worker->pid() > 0);
    QCOMPARE(::kill(pid_t(m_worker->pid()), SIGKILL), 0);
    // With the worker gone the running task is reported as failed, and its row is removed.
    QTRY_COMPARE(m_pages->recordsOf(QStringLiteral("app-a")).last().value(QStringLiteral("APT_EXEC_STATUS")).toString(),
                 QStringLiteral("failed"));
    QTRY_COMPARE(m_repair->state(), RepairState::State::Needed);
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
}

// An install or upgrade whose row went while it ran (a check took it) still
// ends with the package recorded; a report that no task waits for records
// nothing.
void TaskFaultsTest::successWritesTheRowEvenWhenItWent()
{
    startManager();
    SoftwareDao dao;
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // The row is deleted while the task runs; the success must write the row again as Installed.
    QVERIFY(dao.deleteByPackageName(QStringLiteral("app-a")));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success"), QString()));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-a")), qint16(SoftwareStatus::Installed));

    // An upgrade needs an existing row; this one is removed in the same way before the success
    // arrives, and the success writes it back as Upgraded.
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("app-b"), SoftwareStatus::Upgradable)));
    m_manager->upgradeSoftware(QStringLiteral("app-b"), QStringLiteral("2.0"));
    QVERIFY(m_worker->waitForLines(2));
    QVERIFY(dao.deleteByPackageName(QStringLiteral("app-b")));
    m_worker->send(datagram(QStringLiteral("upgrade"), QStringLiteral("app-b"), QStringLiteral("success"), QString()));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-b")), qint16(SoftwareStatus::Upgraded));

    // Counted before the reports about "ghost", which no task waits for.
    const int rows = dao.listAll().size();
    for (const char *command : {"install", "upgrade"})
        m_worker->send(datagram(QLatin1String(command), QStringLiteral("ghost"), QStringLiteral("success"), QString()));
    // Waiting until the pages have two records makes sure both reports were handled before the
    // rows are counted again.
    QTRY_COMPARE(m_pages->recordsOf(QString()).size(), 2);
    QCOMPARE(dao.listAll().size(), rows);
}

// ---- Start after a killed task (real dpkg) -----------------------------------

// The program (or its worker) was killed mid-task: the store still says
// installing, removing, upgrading, and dpkg was interrupted between unpack
// and configure. At the next start the records follow dpkg, the unfinished
// install is asked for again, and dpkg's real audit raises the repair; the
// repair leaves dpkg clean and the records follow it again.
void TaskFaultsTest::restartAfterAKilledTaskFollowsDpkg()
{
    LocalAptRepo repo;
    // The package is built into a local repository; repo.errorString() explains a failure to build
    // it.
    QVERIFY2(repo.addPackage({QStringLiteral("swctest-interrupted")}), qPrintable(repo.errorString()));
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swctest-interrupted")));
    // `--unpack` leaves the package unpacked but not configured, which is the state a task killed
    // between unpack and configure leaves behind.
    const QString unpack = runDpkg({QStringLiteral("--unpack"), repo.debPath(QStringLiteral("swctest-interrupted"),
                                                                             QStringLiteral("1.0"))});
    QVERIFY2(!LocalAptRepo::isInstalled(QStringLiteral("swctest-interrupted")), qPrintable(unpack));
    // The real `dpkg --audit` has to list the package, or the test would not start from a half-way
    // state.
    QVERIFY2(runDpkg({QStringLiteral("--audit")}).contains(QStringLiteral("swctest-interrupted")), "not half-way");

    SoftwareDao dao;
    // Rows as a killed program would leave them: an install and a removal that never ended, and
    // in-flight states for packages dpkg does have installed.
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swctest-interrupted"), SoftwareStatus::Installing)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swctest-removed"), SoftwareStatus::Removing)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("dpkg"), SoftwareStatus::Upgrading)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("apt"), SoftwareStatus::Installing)));

    // The start: the engine, the recovery of unfinished tasks, the first
    // check and dpkg's audit after it (as the program wires them).
    startManager();
    // A watch built with a callable that returns false. Its checked signal is queued to the audit,
    // so the audit runs from the event loop after check() returns rather than inside it.
    InstalledStateWatch watch([] { return false; });
    connect(&watch, &InstalledStateWatch::checked, m_repair.get(), &RepairState::audit, Qt::QueuedConnection);
    // Every row still marked Installing is asked for again with its stored version; here these are
    // swctest-interrupted and apt.
    for (const SoftwareModel &row : dao.listAll()) {
        if (row.status == SoftwareStatus::Installing)
            m_manager->installSoftware(row.packageName, row.cv);
    }
    watch.check();

    // check() brings the records into line with dpkg: the removal that dpkg knows nothing of loses
    // its row, and packages dpkg has installed are listed as installed.
    QCOMPARE(storedStatus(QStringLiteral("swctest-removed")), qint16(0));   // gone from dpkg
    QVERIFY(SoftwareDao::isListedInstalled(storedStatus(QStringLiteral("dpkg"))));
    QVERIFY(SoftwareDao::isListedInstalled(storedStatus(QStringLiteral("apt"))));
    // The install that never finished is not installed: its task was asked
    // for again and owns the row.
    QCOMPARE(storedStatus(QStringLiteral("swctest-interrupted")), qint16(SoftwareStatus::Installing));
    QVERIFY(m_worker->waitForLines(1));
    QVERIFY(m_worker->received().contains(QStringLiteral("install swctest-interrupted")));

    // The worker meets the interrupted dpkg.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("swctest-interrupted"),
                            QStringLiteral("failed"),
                            QStringLiteral("needs repair: E: dpkg was interrupted, you must manually run "
                                           "'dpkg --configure -a' to correct the problem.")));
    QTRY_COMPARE(m_repair->state(), RepairState::State::Needed);
    // The "needs repair:" failure raises Needed and removes the row of the install that was asked
    // for again.
    QCOMPARE(storedStatus(QStringLiteral("swctest-interrupted")), qint16(0));
    // The other recovered install ("apt", installed already) is answered too.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("apt"), QStringLiteral("alreadyInstalled"),
                            QString()));
    QTRY_COMPARE(m_manager->taskCount(), 0);
    QTRY_VERIFY(!m_repair->isAuditPending());
    // That audit uses the real dpkg (no test file is set here); it still finds the package
    // half-way, so the state stays Needed.
    QCOMPARE(m_repair->state(), RepairState::State::Needed);

    // The repair: the stand-in does what the worker's repair line does.
    QSignalSpy repaired(m_repair.get(), &RepairState::repaired);
    m_repair->requestRepair();
    QTRY_VERIFY(m_worker->received().contains(QStringLiteral("repair ")));
    // The test itself runs `dpkg --configure -a` before reporting the repair's success, so the
    // real audit after the repair finds dpkg clean.
    const QString configure = runDpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    QVERIFY2(LocalAptRepo::isInstalled(QStringLiteral("swctest-interrupted")), qPrintable(configure));
    m_worker->send(datagram(QStringLiteral("repair"), QString(), QStringLiteral("success"), QString()));
    // The real audit can be slow, so the wait is longer than the default.
    QTRY_COMPARE_WITH_TIMEOUT(repaired.size(), 1, 15000);   // dpkg's real audit is clean now
    QCOMPARE(m_repair->state(), RepairState::State::Clean);
    // A new check brings the records into line with dpkg again, and the package is now listed as
    // installed.
    watch.check();
    QVERIFY(SoftwareDao::isListedInstalled(storedStatus(QStringLiteral("swctest-interrupted"))));
}

QTEST_MAIN(TaskFaultsTest)
#include "test_task_faults.moc"
