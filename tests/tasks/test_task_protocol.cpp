// The task engine against a stand-in worker: task lines, datagram fields,
// queue order, pause and cancel, every handler's store effect and the
// notifications of the main window and the pages; the channel token, the
// port, and a worker that ends or cannot start.

#include "RecordingPages.h"
#include "StandInWorker.h"
#include "StoreFixture.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"
#include "store/SoftwareDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/AptCodeTable.h"

#include <QMutex>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// A datagram of the worker's twelve fields.
QByteArray datagram(const QString &command, const QString &key, const QString &status,
                    const QString &rest = QStringLiteral(";;;100;no;no;;;"))
{
    // Default rest supplies fields 4 to 12: three empty fields, percent 100, "no", "no", then
    // three empty fields. With command, key and status that gives all twelve fields, e.g.
    // "install;app-a;success;;;;100;no;no;;;".
    return QStringLiteral("%1;%2;%3;%4").arg(command, key, status, rest).toLatin1();
}

// A missing row gives 0, which the data tables use as "no row" or "row deleted".
qint16 storedStatus(const QString &name)
{
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

// Gives an empty string when the pages saw no record, so a comparison fails instead of crashing.
QString lastState(const QList<QJsonObject> &records, const QString &key)
{
    return records.isEmpty() ? QString() : records.last().value(key).toString();
}

// The returned pointer points into the caller's list and is valid only while that list lives;
// task() copies the record before the list goes away.
const ISoftwareModel *taskNamed(const QList<ISoftwareModel> &tasks, const QString &name)
{
    for (const ISoftwareModel &task : tasks) {
        if (task.software == name)
            return &task;
    }
    return nullptr;
}

} // namespace

class TaskProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codeTables_data();
    void codeTables();

    void datagramFields_data();
    void datagramFields();
    void shortDatagramsAreDropped_data();
    void shortDatagramsAreDropped();

    void repositoryUpdate_data();
    void repositoryUpdate();
    void addRepositoryQueuesAnUpdate();
    void addRepositorySwitchesTheCatalogue();

    void installsAreWrittenOneAtATime();
    void handlersSetTheStore_data();
    void handlersSetTheStore();
    void cacheBrokenHoldsTheQueue();
    void downloadFailedUpgradeStaysListed();

    void cancelPendingInstall();
    void cancelRunningInstallThroughTheWorker();
    void cancelRestoresTheStore_data();
    void cancelRestoresTheStore();
    void pausePendingInstall();
    void pauseRunningInstallThroughTheWorker();
    void failedAnswerEndsOnlyTheRequest();
    void pauseOfUnstoppableTaskChangesNothing();
    void downloadFailureBeforeThePauseTookEffect();
    void requestsForUnknownPackagesChangeNothing();

    void removalSuccessRemovesShortcuts();
    void fglrxRule_data();
    void fglrxRule();

    void reinstallUpdatesTheStoredRow();
    void aPackageIsQueuedOnceWhoeverAsks_data();
    void aPackageIsQueuedOnceWhoeverAsks();
    void aPausedTaskMayBeAskedAgain();
    void taskLinesStayOneLine();
    void unreadWorkerOutputNeverBlocks();
    void missingWorkerScriptFailsTasks();

    void datagramsWithoutTheTokenAreDropped_data();
    void datagramsWithoutTheTokenAreDropped();
    void thePortIsNotShared();
    void portTakenByAnotherProgram();
    void workerExitFailsTheRunningTask_data();
    void workerExitFailsTheRunningTask();
    void requestWithoutWorkerFails();
    void onlyPackageNamesReachTheWorker_data();
    void onlyPackageNamesReachTheWorker();

private:
    void startManager();
    ISoftwareModel task(const QString &name) const;
    QStringList shortcutCommands() const;

    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<StandInWorker> m_worker;
    std::unique_ptr<RecordingPages> m_pages;
    std::unique_ptr<APTTaskManager> m_manager;
    // The shortcut runner appends under this lock and shortcutCommands reads under it. It is
    // mutable so that the const reader can lock it.
    mutable QMutex m_commandsMutex;
    QStringList m_commands;
};

// Five catalogue entries are added, including fglrx and app-plus+, which fglrxRule and the name
// checks need. The fglrx and desktop flags are globals, so they are reset here because fglrxRule
// sets them.
void TaskProtocolTest::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    for (const char *name : {"app-a", "app-b", "app-c", "fglrx", "app-plus+"})
        QVERIFY(m_store->addCatalogueEntry(QString::fromLatin1(name)));
    m_worker = std::make_unique<StandInWorker>();
    QVERIFY(m_worker->isValid());
    m_pages = std::make_unique<RecordingPages>();
    QVERIFY(m_pages->isLoaded());
    bFglrxMachine = false;
    bFglrxUpgrade = false;
    bCreateDesktop = false;
    m_commands.clear();
}

// Kept out of init so that each test can first script worker responses, write store rows or set
// catalogueDbPath. It returns only once the manager reports its worker running.
void TaskProtocolTest::startManager()
{
    m_manager = std::make_unique<APTTaskManager>(m_worker->port());
    // The pages' recorder listens to this manager, so recordsOf and calls reflect its
    // notifications.
    m_pages->qtCallJS()->follow(m_manager.get());
    // Shortcut commands are collected as text instead of being run.
    m_manager->setShortcutCommandRunner([this](const QString &line) {
        QMutexLocker lock(&m_commandsMutex);
        m_commands << line;
    });
    QTRY_VERIFY(m_manager->isWorkerRunning());
}

void TaskProtocolTest::cleanup()
{
    // catalogueDbPath is a global set by addRepositorySwitchesTheCatalogue; clearing it keeps
    // later tests on the default catalogue. The manager goes before the pages and the worker it
    // talks to.
    catalogueDbPath.clear();
    m_manager.reset();
    m_pages.reset();
    m_worker.reset();
    m_store.reset();
}

// A package without a task gives a default record, whose empty software field the tests read as
// "not listed".
ISoftwareModel TaskProtocolTest::task(const QString &name) const
{
    const QList<ISoftwareModel> tasks = m_manager->listAPTTasks();
    const ISoftwareModel *found = taskNamed(tasks, name);
    return found ? *found : ISoftwareModel();
}

QStringList TaskProtocolTest::shortcutCommands() const
{
    QMutexLocker lock(&m_commandsMutex);
    return m_commands;
}

// ---- Tables and fields ------------------------------------------------------

void TaskProtocolTest::codeTables_data()
{
    QTest::addColumn<int>("table");   // 0 command, 1 status, 2 pause, 3 cancel
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");

    // Each row names a table, a word and its expected code. Code 0 means the table has no such
    // word.
    QTest::newRow("download") << 0 << "download" << 1;
    QTest::newRow("install -d") << 0 << "install -d" << 9;
    QTest::newRow("update") << 0 << "update" << 8;
    QTest::newRow("rdepends") << 0 << "rdepends" << 23;
    QTest::newRow("unknown command") << 0 << "frobnicate" << 0;
    QTest::newRow("pending") << 1 << "pending" << 1;
    QTest::newRow("cacheBroken") << 1 << "cacheBroken" << 12;
    QTest::newRow("cancel status") << 1 << "cancel" << 13;
    QTest::newRow("case matters") << 1 << "Success" << 0;
    QTest::newRow("pause yes") << 2 << "yes" << 1;
    QTest::newRow("cancel no") << 3 << "no" << 2;
}

// A non-zero code must map back to the same word; an unknown word or a word in the wrong case
// gives 0, and code 99 has no word in any table.
void TaskProtocolTest::codeTables()
{
    QFETCH(int, table);
    QFETCH(QString, word);
    QFETCH(int, code);
    const AptCodeTable *tables[] = {&AptCodeTable::commandCodes(), &AptCodeTable::statusCodes(),
                                    &AptCodeTable::pauseCodes(), &AptCodeTable::cancelCodes()};
    QCOMPARE(tables[table]->code(word), code);
    if (code != 0)
        QCOMPARE(tables[table]->word(code), word);
    QVERIFY(tables[table]->word(99).isEmpty());
}

void TaskProtocolTest::datagramFields_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("bytesDone");
    QTest::addColumn<QString>("bytesTotal");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("progressText");
    QTest::addColumn<QString>("rate");      // last downloadProgress; "<null>" for a null text
    QTest::addColumn<QString>("rateSpeed");

    // First report: 100 of 1000 bytes, speed, percent 10, two "yes" fields, text "get", then 100
    // and 1000 again in fields 11 and 12. The rate in the first downloadProgress is "10", from 100
    // of 1000.
    const QByteArray running = "install;app-a;inprogress;100;1000;5KB/s;10;yes;yes;get;100;1000";
    // Zero-based fields 3 and 4 keep their previous values when empty, while an empty speed field
    // clears the stored speed. Empty last fields give a null rate and speed "no".
    QTest::newRow("empty 3 and 4 keep, empty 5 clears")
        << running << QByteArray("install;app-a;inprogress;;;;20;yes;yes;;;")
        << "100" << "1000" << "" << 20 << "" << "<null>" << "no";
    // The rate is taken from the last two fields: 512 of 1024 gives "50", and their speed is
    // passed on.
    QTest::newRow("512 of 1024 gives 50")
        << running << QByteArray("install;app-a;inprogress;512;1024;2KB/s;7;yes;yes;get;512;1024")
        << "512" << "1024" << "2KB/s" << 50 << "get" << "50" << "2KB/s";
    // A complete download reports a null rate and speed "no" instead of "100".
    QTest::newRow("1024 of 1024 ends the download")
        << running << QByteArray("install;app-a;inprogress;1024;1024;2KB/s;100;no;no;got;1024;1024")
        << "1024" << "1024" << "" << 100 << "got" << "<null>" << "no";
    // The key field is kept as sent, including "=" and a space, and the report still applies to
    // app-a's task.
    QTest::newRow("key with =")
        << running << QByteArray("install;app-a=1.0 amd64;inprogress;7;8;;30;no;no;x")
        << "7" << "8" << "" << 30 << "x" << "<null>" << "no";
    // Nine fields are enough to be handled: percent and text apply, while the bytes keep their
    // earlier values.
    QTest::newRow("nine fields only")
        << running << QByteArray("install;app-a;inprogress;;;1KB/s;40;yes;yes")
        << "100" << "1000" << "" << 40 << "" << "<null>" << "no";
    // "42.7" is truncated to 42, and a percent that is not a number becomes 0.
    QTest::newRow("fractional percent")
        << running << QByteArray("install;app-a;inprogress;;;;42.7;no;no;;;")
        << "100" << "1000" << "" << 42 << "" << "<null>" << "no";
    QTest::newRow("percent not a number")
        << running << QByteArray("install;app-a;inprogress;;;;abc;no;no;;;")
        << "100" << "1000" << "" << 0 << "" << "<null>" << "no";
    // A total of 0 gives a null rate instead of a division.
    QTest::newRow("total 0 never divides")
        << running << QByteArray("install;app-a;inprogress;;;;5;no;no;;-3;0")
        << "100" << "1000" << "" << 5 << "" << "<null>" << "no";
    // The explicit length 42 keeps the bytes after the zero byte in the array; the handler reads
    // the text only up to it, so the text is "msg".
    QTest::newRow("text after a zero byte is ignored")
        << running << QByteArray("install;app-a;inprogress;;;;60;no;no;msg\0;;;;;;;;;;;;;;;", 42)
        << "100" << "1000" << "" << 60 << "msg" << "<null>" << "no";
}

// The install must have reached the worker before reports are sent, or the datagrams would find no
// running task.
void TaskProtocolTest::datagramFields()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    startManager();
    QSignalSpy rates(m_pages->qtCallJS(), &QTCallJS::downloadProgress);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));

    m_worker->send(first);
    QTRY_COMPARE(rates.size(), 1);
    QCOMPARE(rates.last().at(0).toString(), QStringLiteral("10"));
    m_worker->send(second);
    QTRY_COMPARE(rates.size(), 2);

    const ISoftwareModel t = task(QStringLiteral("app-a"));
    QTEST(t.BYTES_DONE, "bytesDone");
    QTEST(t.BYTES_TOTAL, "bytesTotal");
    QTEST(t.SPEED, "speed");
    QTEST(int(t.PROGRESS), "progress");
    QTEST(t.progressText, "progressText");
    QCOMPARE(t.APT_CMD, QStringLiteral("install"));
    QCOMPARE(t.APT_EXEC_STATUS, QStringLiteral("inprogress"));
    // The task shows 2 for a running install, whatever the datagram says.
    QCOMPARE(t.softwareStatus, qint16(2));

    QFETCH(QString, rate);
    if (rate == QLatin1String("<null>"))
        QVERIFY(rates.last().at(0).toString().isNull());
    else
        QCOMPARE(rates.last().at(0).toString(), rate);
    QTEST(rates.last().at(1).toString(), "rateSpeed");

    // The pages saw the same record last.
    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-a")).last();
    // Progress and bytes shown on the pages equal the listed task's values.
    QCOMPARE(shown.value(QStringLiteral("PROGRESS")).toInt(), int(t.PROGRESS));
    QCOMPARE(shown.value(QStringLiteral("BYTES_DONE")).toString(), t.BYTES_DONE);
}

// Fewer than nine fields, including a field count cut short by a zero byte (length 36 keeps the
// rest in the array), is dropped.
void TaskProtocolTest::shortDatagramsAreDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("three fields") << QByteArray("install;app-a;success");
    QTest::newRow("eight fields") << QByteArray("install;app-a;success;;;;100;no");
    QTest::newRow("cut by a zero byte") << QByteArray("install;app-a;success\0;;;;100;no;no", 36);
}

void TaskProtocolTest::shortDatagramsAreDropped()
{
    QFETCH(QByteArray, bytes);
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    QSignalSpy rates(m_pages->qtCallJS(), &QTCallJS::downloadProgress);

    // The drop must log this exact debug line; the pattern accepts a one-digit field count.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^datagram with \\d fields dropped")));
    m_worker->send(bytes);
    // A well-formed datagram afterwards shows the short one was handled first.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("inprogress"),
                            QStringLiteral(";;;33;yes;yes;;;")));
    // Only one rate report arrives, so the short datagram produced none. Its "success" status did
    // not end the task either.
    QTRY_COMPARE(rates.size(), 1);
    QCOMPARE(task(QStringLiteral("app-a")).PROGRESS, 33);
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
}

// ---- Repository tasks -------------------------------------------------------

void TaskProtocolTest::repositoryUpdate_data()
{
    // Per row: the update's datagrams, then the expected text and status of each updateprogress
    // emission. finished says whether the update task is gone afterwards.
    QTest::addColumn<QByteArrayList>("datagrams");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("finished");

    // Success emits status 17 with a fixed completion text.
    QTest::newRow("success")
        << QByteArrayList{"update;;success;;;;100;no;no"} << QStringList{QStringLiteral("软件源更新完成")}
        << QList<int>{17} << true;
    // A byte total of 0 is shown as 100 percent.
    QTest::newRow("in progress, total 0")
        << QByteArrayList{"update;;inprogress;0;0;;0;no;no;Retrieving file 1 of 3;;"}
        << QStringList{QStringLiteral("(100%)Retrieving file 1 of 3")} << QList<int>{16} << false;
    // 300 of 1200 bytes is shown as "(25%)" before the text.
    QTest::newRow("in progress, 300 of 1200")
        << QByteArrayList{"update;;inprogress;300;1200;;25;no;no;Retrieving file 2 of 3;;"}
        << QStringList{QStringLiteral("(25%)Retrieving file 2 of 3")} << QList<int>{16} << false;
    // A failure emits status -1 with a null text and ends the task, after the earlier progress
    // emission.
    QTest::newRow("progress then failed")
        << QByteArrayList{"update;;inprogress;40;100;;40;no;no;idx;;", "update;;failed;;;;0;no;no;boom;;"}
        << QStringList{QStringLiteral("(40%)idx"), QString()} << QList<int>{16, -1} << true;
    QTest::newRow("index download failed")
        << QByteArrayList{"update;;repoDownloadFailed;;;;0;no;no;unreachable;;"} << QStringList{QString()}
        << QList<int>{-1} << true;
}

void TaskProtocolTest::repositoryUpdate()
{
    QFETCH(QByteArrayList, datagrams);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, finished);
    startManager();
    QSignalSpy progress(m_pages->qtCallJS(), &QTCallJS::updateprogress);

    m_manager->update();
    QVERIFY(m_worker->waitForLines(1));
    // The update line has a trailing space: the command word followed by an empty argument.
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("update ")});
    QCOMPARE(task(QStringLiteral("update")).APT_EXEC_STATUS, QStringLiteral("inprogress"));

    for (const QByteArray &d : datagrams)
        m_worker->send(d);
    QTRY_COMPARE(progress.size(), statuses.size());
    for (int i = 0; i < statuses.size(); ++i) {
        QCOMPARE(progress.at(i).at(0).toString(), texts.at(i));
        QCOMPARE(progress.at(i).at(1).toInt(), statuses.at(i));
    }
    // An unfinished update stays as the one task and keeps the manager busy.
    QCOMPARE(m_manager->taskCount(), finished ? 0 : 1);
    QCOMPARE(m_manager->isBusy(), !finished);
}

// The worker answers the add_repository line with success; the manager then sends an update on its
// own and emits changeStatus once with 1.
void TaskProtocolTest::addRepositoryQueuesAnUpdate()
{
    const QString line = QStringLiteral("deb http://repo.example/ ./");
    m_worker->setResponses({{QStringLiteral("add_repository ") + line,
                             {QStringLiteral("add_repository;;success;;;;100;no;no;written;;")}}});
    startManager();
    QSignalSpy status(m_pages->qtCallJS(), &QTCallJS::changeStatus);

    m_manager->addRepository(line);
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received(), (QStringList{QStringLiteral("add_repository ") + line, QStringLiteral("update ")}));
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().first().value<qint8>(), qint8(1));
    // The add task is gone and the queued update is the one task left, already running.
    QCOMPARE(m_manager->taskCount(), 1);
    QCOMPARE(task(QStringLiteral("update")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
}

void TaskProtocolTest::addRepositorySwitchesTheCatalogue()
{
    // The new source comes with its own catalogue file: an entry that only
    // that file holds is found once the source line was added.
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("app-switched")));
    const QString switched = m_store->path(QStringLiteral("switched.db"));
    QVERIFY(QFile::copy(m_store->path(QStringLiteral("softwarecenter2.db")), switched));
    QVERIFY(m_store->exec(DbConnection::Catalogue, QStringLiteral("delete from isoftware where software = 'app-switched'")));
    // Set before the manager starts, so the manager has the copy's path when the repository is
    // added.
    catalogueDbPath = switched;
    const QString line = QStringLiteral("deb http://repo.example/ ./");
    m_worker->setResponses({{QStringLiteral("add_repository ") + line,
                             {QStringLiteral("add_repository;;success;;;;100;no;no;written;;")}}});
    startManager();
    QSignalSpy status(m_pages->qtCallJS(), &QTCallJS::changeStatus);
    // Before the source line is added the entry cannot be found.
    QVERIFY(ISoftwareDao().findBySoftware(QStringLiteral("app-switched")).software.isEmpty());

    m_manager->addRepository(line);
    QTRY_COMPARE(status.size(), 1);
    // After the add succeeds, the catalogue connection is open on the copied file.
    QCOMPARE(QSqlDatabase::database(DbConnection::Catalogue, false).databaseName(), switched);
    QCOMPARE(ISoftwareDao().findBySoftware(QStringLiteral("app-switched")).software, QStringLiteral("app-switched"));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received().last(), QStringLiteral("update "));
}

// ---- The queue --------------------------------------------------------------

void TaskProtocolTest::installsAreWrittenOneAtATime()
{
    // Three installs are queued at once; only the first may reach the worker.
    startManager();
    const QStringList names{QStringLiteral("app-a"), QStringLiteral("app-b"), QStringLiteral("app-c")};
    for (const QString &name : names)
        m_manager->installSoftware(name, QStringLiteral("1.0"));

    QVERIFY(m_worker->waitForLines(1));
    // Time for a second line to arrive if one were wrongly sent.
    QTest::qWait(200);
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("install app-a")});
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QCOMPARE(task(QStringLiteral("app-b")).APT_EXEC_STATUS, QStringLiteral("pending"));
    QCOMPARE(task(QStringLiteral("app-c")).APT_EXEC_STATUS, QStringLiteral("pending"));
    for (const QString &name : names)   // recorded while waiting, too
        QCOMPARE(storedStatus(name), qint16(2));
    // A waiting install already has a store row: both version fields hold the requested version,
    // record is 1, and the title is the package name.
    const SoftwareModel row = SoftwareDao().findByPackageName(QStringLiteral("app-b"));
    QCOMPARE(row.cv, QStringLiteral("1.0"));
    QCOMPARE(row.nv, QStringLiteral("1.0"));
    QCOMPARE(row.record, qint16(1));
    QCOMPARE(row.title, QStringLiteral("app-b"));

    // A progress report of the running task does not start the next one.
    m_worker->send(datagram(QStringLiteral("install"), names[0], QStringLiteral("inprogress"),
                            QStringLiteral(";;;50;no;no;Unpacking;;")));
    // Each success must store status 3 and only then send the next install line.
    for (int i = 0; i < names.size(); ++i) {
        m_worker->send(datagram(QStringLiteral("install"), names[i], QStringLiteral("success")));
        QTRY_COMPARE(storedStatus(names[i]), qint16(3));
        if (i + 1 < names.size()) {
            QVERIFY(m_worker->waitForLines(i + 2));
            QCOMPARE(m_worker->received().last(), QStringLiteral("install ") + names[i + 1]);
        }
    }
    // Time for any extra line to arrive before the full list is compared.
    QTest::qWait(100);
    QCOMPARE(m_worker->received(),
             (QStringList{QStringLiteral("install app-a"), QStringLiteral("install app-b"),
                          QStringLiteral("install app-c")}));
    QCOMPARE(m_manager->taskCount(), 0);
    QVERIFY(!m_manager->isBusy());

    // Every task went pending -> inprogress -> success on the pages.
    QStringList states;
    for (const QJsonObject &r : m_pages->recordsOf(QStringLiteral("app-b")))
        states << r.value(QStringLiteral("APT_EXEC_STATUS")).toString();
    QCOMPARE(states, (QStringList{QStringLiteral("pending"), QStringLiteral("inprogress"),
                                  QStringLiteral("success")}));
    QCOMPARE(m_pages->recordsOf(QStringLiteral("app-b")).last().value(QStringLiteral("softwareStatus")).toInt(), 3);
}

// Each row gives a stored status before (0: no row), a final report, and the expected stored
// status and pages' status. The two can differ: a failed install deletes the row but shows 1, and
// an unauthorized removal keeps 3 but shows 12.
void TaskProtocolTest::handlersSetTheStore_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("storedBefore");   // 0: no row
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("storedAfter");    // 0: row deleted
    QTest::addColumn<int>("softwareStatus");
    QTest::addColumn<bool>("upgradeListCalled");

    QTest::newRow("install success") << "install" << 0 << "success" << 3 << 3 << false;
    QTest::newRow("install failed") << "install" << 0 << "failed" << 0 << 1 << false;
    QTest::newRow("install notAuthorized") << "install" << 0 << "notAuthorized" << 0 << 1 << false;
    QTest::newRow("install alreadyInstalled") << "install" << 0 << "alreadyInstalled" << 3 << 3 << false;
    QTest::newRow("install downloadFailed") << "install" << 0 << "downloadFailed" << 0 << 1 << false;
    QTest::newRow("remove success") << "remove" << 3 << "success" << 0 << 6 << false;
    QTest::newRow("remove failed") << "remove" << 3 << "failed" << 3 << 3 << true;
    QTest::newRow("remove of upgradable failed") << "remove" << 7 << "failed" << 7 << 7 << true;
    QTest::newRow("remove notAuthorized") << "remove" << 3 << "notAuthorized" << 3 << 12 << true;
    QTest::newRow("remove notInstalled") << "remove" << 3 << "notInstalled" << 0 << 6 << false;
    QTest::newRow("upgrade success") << "upgrade" << 7 << "success" << 9 << 9 << false;
    QTest::newRow("upgrade failed") << "upgrade" << 7 << "failed" << 7 << 7 << false;
    QTest::newRow("upgrade notAuthorized") << "upgrade" << 7 << "notAuthorized" << 7 << 7 << false;
    QTest::newRow("upgrade uptodate") << "upgrade" << 7 << "uptodate" << 9 << 9 << false;
    QTest::newRow("upgrade notInstalled") << "upgrade" << 7 << "notInstalled" << 0 << 6 << false;
}

// One task of the given operation runs for app-a, and app-b is queued behind it so that the final
// report can be seen starting the next task.
void TaskProtocolTest::handlersSetTheStore()
{
    QFETCH(QString, operation);
    QFETCH(int, storedBefore);
    QFETCH(QString, status);
    const QString name = QStringLiteral("app-a");
    if (storedBefore)
        QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(name, qint16(storedBefore))));
    startManager();

    if (operation == QLatin1String("install"))
        m_manager->installSoftware(name, QStringLiteral("1.0"));
    else if (operation == QLatin1String("upgrade"))
        m_manager->upgradeSoftware(name, QStringLiteral("2.0"));
    else
        m_manager->removeSoftware(name, QStringLiteral("1.0"), {});
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(m_worker->received().first(), operation + QLatin1Char(' ') + name);
    // Running status stored for each operation: 2 for install, 8 for upgrade, 5 for remove.
    const int running = operation == QLatin1String("install") ? 2 : operation == QLatin1String("upgrade") ? 8 : 5;
    QCOMPARE(int(storedStatus(name)), running);

    // A second package waits; every final report starts it.
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    m_worker->send(datagram(operation, name, status));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received().last(), QStringLiteral("install app-b"));

    // The pages' last record carries the raw worker status. listUpgradeSoftwares is called on the
    // main view only in the failed or unauthorized removal rows.
    QTEST(int(storedStatus(name)), "storedAfter");
    const QJsonObject shown = m_pages->recordsOf(name).last();
    QTEST(shown.value(QStringLiteral("softwareStatus")).toInt(), "softwareStatus");
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), status);
    QTEST(!m_pages->calls(m_pages->mainView(), QStringLiteral("listUpgradeSoftwares")).isEmpty(),
          "upgradeListCalled");
    // Only a failed download leaves the task listed.
    QCOMPARE(task(name).software.isEmpty(), status != QLatin1String("downloadFailed"));
    // A successful upgrade moves both version fields to the requested 2.0.
    if (status == QLatin1String("success") && operation == QLatin1String("upgrade")) {
        const SoftwareModel row = SoftwareDao().findByPackageName(name);
        QCOMPARE(row.cv, QStringLiteral("2.0"));
        QCOMPARE(row.nv, QStringLiteral("2.0"));
    }
}

void TaskProtocolTest::cacheBrokenHoldsTheQueue()
{
    startManager();
    // The report must emit cacheBroken and log the fixed debug marker. It must not end the task,
    // send app-b's line or change the stored row.
    QSignalSpy broken(m_manager.get(), &APTTaskManager::cacheBroken);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));

    QTest::ignoreMessage(QtDebugMsg, "EXEC_CACHEBROKEN######");
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("cacheBroken")));
    QTRY_COMPARE(broken.size(), 1);
    QTest::qWait(150);
    QCOMPARE(m_worker->received().size(), 1);
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
    QVERIFY(m_manager->isBusy());

    // The worker's following final report moves the queue on.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("failed")));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
}

void TaskProtocolTest::downloadFailedUpgradeStaysListed()
{
    // app-a is stored as 7 before the upgrade, and the running upgrade stores 8.
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("app-a"), 7)));
    startManager();
    m_manager->upgradeSoftware(QStringLiteral("app-a"), QStringLiteral("2.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(8));

    // A failed download restores the stored 7 and starts app-b, but leaves app-a listed with
    // downloadFailed. That is why the count is 2.
    m_worker->send(datagram(QStringLiteral("upgrade"), QStringLiteral("app-a"), QStringLiteral("downloadFailed")));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received().last(), QStringLiteral("install app-b"));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(7));
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("downloadFailed"));
    QCOMPARE(task(QStringLiteral("app-a")).softwareStatus, qint16(7));
    QCOMPARE(m_manager->taskCount(), 2);

    // Asking again drops the failed task and queues a new one.
    m_manager->upgradeSoftware(QStringLiteral("app-a"), QStringLiteral("2.0"));
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("pending"));
    QCOMPARE(m_manager->taskCount(), 2);
}

// ---- Pause and cancel -------------------------------------------------------

void TaskProtocolTest::cancelPendingInstall()
{
    // The pending app-b is cancelled locally. Its row is deleted and the task dropped; the pages
    // get "cancel", 12 and progress 100, and no line goes to the worker.
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(storedStatus(QStringLiteral("app-b")), qint16(2));

    m_manager->cancelAPTTask(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QCOMPARE(storedStatus(QStringLiteral("app-b")), qint16(0));
    QVERIFY(task(QStringLiteral("app-b")).software.isEmpty());
    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-b")).last();
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("cancel"));
    QCOMPARE(shown.value(QStringLiteral("softwareStatus")).toInt(), 12);
    QCOMPARE(shown.value(QStringLiteral("PROGRESS")).toInt(), 100);
    QTest::qWait(200);
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("install app-a")});
    // The running install is untouched.
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QVERIFY(m_manager->isBusy());
}

void TaskProtocolTest::cancelRunningInstallThroughTheWorker()
{
    // The worker is scripted to answer the cancel line with a cancel report for app-a.
    m_worker->setResponses({{QStringLiteral("cancel app-a"),
                             {QStringLiteral("cancel;app-a;cancel;;;;100;no;yes;cancelled;;")}}});
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // This report sets both pause and cancel fields to yes; a cancel is sent only once the task
    // shows a cancel status of "yes".
    m_worker->send("install;app-a;inprogress;100;1000;1KB/s;10;yes;yes;get;100;1000");
    QTRY_COMPARE(task(QStringLiteral("app-a")).APT_CANCEL_STATUS, QStringLiteral("yes"));

    m_manager->cancelAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(3));
    // Three lines: the install, the cancel, then app-b, started once the cancel answer ended
    // app-a.
    QCOMPARE(m_worker->received(),
             (QStringList{QStringLiteral("install app-a"), QStringLiteral("cancel app-a"),
                          QStringLiteral("install app-b")}));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
    QVERIFY(task(QStringLiteral("app-a")).software.isEmpty());
    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-a")).last();
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("cancel"));
    QCOMPARE(shown.value(QStringLiteral("softwareStatus")).toInt(), 12);
}

// Pausing a waiting task is local: no line is sent, the task shows paused and 15, and it stays
// listed beside the running install.
void TaskProtocolTest::pausePendingInstall()
{
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));

    m_manager->pauseAPTTask(QStringLiteral("app-b"), QStringLiteral("1.0"));
    const ISoftwareModel paused = task(QStringLiteral("app-b"));
    QCOMPARE(paused.APT_EXEC_STATUS, QStringLiteral("paused"));
    QCOMPARE(paused.softwareStatus, qint16(15));
    QCOMPARE(m_manager->taskCount(), 2);   // the request joined no list
    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-b")).last();
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("paused"));
    QCOMPARE(shown.value(QStringLiteral("softwareStatus")).toInt(), 15);

    // A paused task is never started; a cancel of it restores the store.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success")));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-a")), qint16(3));
    QTest::qWait(150);
    QCOMPARE(m_worker->received().size(), 1);
    m_manager->cancelAPTTask(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QCOMPARE(storedStatus(QStringLiteral("app-b")), qint16(0));
    QCOMPARE(m_manager->taskCount(), 0);
}

void TaskProtocolTest::pauseRunningInstallThroughTheWorker()
{
    // The worker answers the pause line with a successful pause report that keeps 300 of 1000
    // bytes.
    m_worker->setResponses({{QStringLiteral("pause app-a"),
                             {QStringLiteral("pause;app-a;success;300;1000;;30;no;yes;paused;;")}}});
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send("install;app-a;inprogress;300;1000;1KB/s;30;yes;yes;get;300;1000");
    QTRY_COMPARE(task(QStringLiteral("app-a")).PROGRESS, 30);

    m_manager->pauseAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(3));
    QCOMPARE(m_worker->received(),
             (QStringList{QStringLiteral("install app-a"), QStringLiteral("pause app-a"),
                          QStringLiteral("install app-b")}));
    // The paused task is listed first and keeps its install command. Its stored row stays at the
    // running 2, while app-b is started in its place.
    const ISoftwareModel paused = m_manager->listAPTTasks().first();
    QCOMPARE(paused.software, QStringLiteral("app-a"));
    QCOMPARE(paused.APT_CMD, QStringLiteral("install"));
    QCOMPARE(paused.APT_EXEC_STATUS, QStringLiteral("paused"));
    QCOMPARE(paused.softwareStatus, qint16(15));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
    const QJsonObject shown = m_pages->recordsOf(QStringLiteral("app-a")).last();
    QCOMPARE(shown.value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("paused"));
    // The answered request is gone: closing counts the paused and the
    // running install only.
    QCOMPARE(m_manager->taskCount(), 2);
    for (const ISoftwareModel &t : m_manager->listAPTTasks())
        QVERIFY2(t.APT_CMD != QLatin1String("pause"), qPrintable(t.software));

    // Installing again drops the paused task and queues a new one.
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("pending"));
}

// Each row cancels app-a after it was queued behind app-b or started, with the worker's last
// report saying whether it may be cancelled.
void TaskProtocolTest::cancelRestoresTheStore_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("storedBefore");     // 0: no row
    QTest::addColumn<bool>("running");         // else still waiting behind another task
    QTest::addColumn<bool>("cancellable");     // what the worker last reported
    QTest::addColumn<int>("storedAfter");      // 0: row deleted
    QTest::addColumn<bool>("upgradeListCalled");
    QTest::addColumn<bool>("cancelled");       // else the request changed nothing

    QTest::newRow("install, pending") << "install" << 0 << false << true << 0 << false << true;
    QTest::newRow("install, running") << "install" << 0 << true << true << 0 << false << true;
    QTest::newRow("upgrade, pending") << "upgrade" << 7 << false << true << 7 << true << true;
    QTest::newRow("upgrade, running") << "upgrade" << 7 << true << true << 7 << true << true;
    QTest::newRow("remove, pending") << "remove" << 3 << false << true << 3 << true << true;
    QTest::newRow("remove of upgradable, pending") << "remove" << 7 << false << true << 7 << true << true;
    QTest::newRow("remove, running, cancellable") << "remove" << 3 << true << true << 3 << true << true;
    // The real worker never offers to cancel a removal: dpkg runs at once.
    QTest::newRow("remove, running") << "remove" << 3 << true << false << 5 << false << false;
}

// The worker is scripted to answer any cancel of app-a, so a cancelled running task ends without
// further reports.
void TaskProtocolTest::cancelRestoresTheStore()
{
    QFETCH(QString, operation);
    QFETCH(int, storedBefore);
    QFETCH(bool, running);
    QFETCH(bool, cancellable);
    QFETCH(bool, cancelled);
    const QString name = QStringLiteral("app-a");
    if (storedBefore)
        QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(name, qint16(storedBefore))));
    m_worker->setResponses({{QStringLiteral("cancel ") + name,
                             {QStringLiteral("cancel;app-a;cancel;;;;100;no;yes;cancelled;;")}}});
    startManager();
    if (!running)
        m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    if (operation == QLatin1String("install"))
        m_manager->installSoftware(name, QStringLiteral("1.0"));
    else if (operation == QLatin1String("upgrade"))
        m_manager->upgradeSoftware(name, QStringLiteral("2.0"));
    else
        m_manager->removeSoftware(name, QStringLiteral("1.0"), {});
    QVERIFY(m_worker->waitForLines(1));
    if (running) {
        const QString yesNo = cancellable ? QStringLiteral("yes") : QStringLiteral("no");
        // Pause and cancel fields both carry the cancellable value. The wait on APT_CMD shows the
        // report was handled before the cancel is asked.
        m_worker->send(QStringLiteral("%1;app-a;inprogress;;;;10;%2;%2;working;;").arg(operation, yesNo).toLatin1());
        QTRY_COMPARE(task(name).APT_CMD, operation);
    }
    // Lines already written are counted, so the test can tell whether the cancel sent one.
    const int linesBefore = m_worker->received().size();

    m_manager->cancelAPTTask(name, QStringLiteral("1.0"));
    if (running && cancelled) {
        QVERIFY(m_worker->waitForLines(linesBefore + 1));
        QCOMPARE(m_worker->received().at(linesBefore), QStringLiteral("cancel app-a"));
    }
    if (cancelled) {
        // QTRY because a running task's cancel ends only on the worker's answer, not within
        // cancelAPTTask.
        QTRY_COMPARE(lastState(m_pages->recordsOf(name), QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("cancel"));
        QCOMPARE(m_pages->recordsOf(name).last().value(QStringLiteral("softwareStatus")).toInt(), 12);
        QVERIFY(task(name).software.isEmpty());
    } else {
        QTest::qWait(200);
        QCOMPARE(m_worker->received().size(), linesBefore);
        QCOMPARE(task(name).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    }
    QTEST(int(storedStatus(name)), "storedAfter");
    QTEST(!m_pages->calls(m_pages->mainView(), QStringLiteral("listUpgradeSoftwares")).isEmpty(),
          "upgradeListCalled");
    // No request is left behind to be counted or sent again.
    for (const ISoftwareModel &t : m_manager->listAPTTasks())
        QVERIFY2(t.APT_CMD != QLatin1String("cancel"), qPrintable(t.software));
    // Counts the waiting app-b's task, which is running when app-a waited, plus app-a's if the
    // cancel changed nothing. For example, "remove, running" gives 0 + 1 = 1, and "install,
    // pending" gives 1 + 0.
    QCOMPARE(m_manager->taskCount(), (running ? 0 : 1) + (cancelled ? 0 : 1));
}

void TaskProtocolTest::failedAnswerEndsOnlyTheRequest()
{
    // The worker could not act on the pause (here: no root copy to pass it
    // to); the install it was meant for goes on and stays listed.
    m_worker->setResponses({{QStringLiteral("pause app-a"),
                             {QStringLiteral("pause;app-a;failed;;;;0;no;no;root rights were not granted;;")}}});
    // Both pause and cancel are offered by the progress report, so the pause line is sent.
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send("install;app-a;inprogress;300;1000;1KB/s;30;yes;yes;get;300;1000");
    QTRY_COMPARE(task(QStringLiteral("app-a")).APT_CANCEL_STATUS, QStringLiteral("yes"));

    m_manager->pauseAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(2));
    // QTRY because the pause request leaves the list only once its failed answer arrives; the
    // running app-a and waiting app-b remain.
    QTRY_COMPARE(m_manager->taskCount(), 2);
    QTest::qWait(150);
    QCOMPARE(m_worker->received().size(), 2);   // app-b still waits
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QCOMPARE(task(QStringLiteral("app-a")).APT_CMD, QStringLiteral("install"));
    QCOMPARE(task(QStringLiteral("app-b")).APT_EXEC_STATUS, QStringLiteral("pending"));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
    QVERIFY(m_manager->isBusy());

    // The install still ends normally and starts app-b.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success")));
    QVERIFY(m_worker->waitForLines(3));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(3));
}

void TaskProtocolTest::pauseOfUnstoppableTaskChangesNothing()
{
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // Both pause and cancel fields are "no", so neither request may reach the worker.
    m_worker->send("install;app-a;inprogress;;;;40;no;no;Unpacking app-a;;");
    QTRY_COMPARE(task(QStringLiteral("app-a")).PROGRESS, 40);
    const int messages = m_pages->messages(m_pages->mainView()).size();

    m_manager->pauseAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->cancelAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QTest::qWait(200);
    QCOMPARE(m_worker->received().size(), 1);
    QCOMPARE(m_manager->taskCount(), 2);
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QCOMPARE(task(QStringLiteral("app-b")).APT_EXEC_STATUS, QStringLiteral("pending"));
    QVERIFY(m_manager->isBusy());
    // No message is shown on the main view either.
    QCOMPARE(m_pages->messages(m_pages->mainView()).size(), messages);
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
}

void TaskProtocolTest::downloadFailureBeforeThePauseTookEffect()
{
    // The download fails just as the pause arrives: the worker reports the
    // failure, then answers the pause it could no longer honour.
    m_worker->setResponses({{QStringLiteral("pause app-a"),
                             {QStringLiteral("install;app-a;downloadFailed;;;;0;no;no;download failed;;"),
                              QStringLiteral("pause;app-a;failed;;;;0;no;no;nothing to pause;;")}}});
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send("install;app-a;inprogress;300;1000;1KB/s;30;yes;yes;get;300;1000");
    QTRY_COMPARE(task(QStringLiteral("app-a")).APT_CANCEL_STATUS, QStringLiteral("yes"));

    m_manager->pauseAPTTask(QStringLiteral("app-a"), QStringLiteral("1.0"));
    // Three lines: the install, the single pause, and app-b, started after the failure report.
    QVERIFY(m_worker->waitForLines(3));
    QTest::qWait(200);
    // The pause is not sent again, and the next task runs.
    QCOMPARE(m_worker->received(),
             (QStringList{QStringLiteral("install app-a"), QStringLiteral("pause app-a"),
                          QStringLiteral("install app-b")}));
    // The failed download stays listed, as any failed download does.
    QCOMPARE(m_manager->taskCount(), 2);
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("downloadFailed"));
    QCOMPARE(task(QStringLiteral("app-a")).APT_CMD, QStringLiteral("install"));
    // The install had no row before, so the failure leaves none, even though the task stays
    // listed.
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
    QCOMPARE(task(QStringLiteral("app-b")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QVERIFY(m_manager->isBusy());
}

void TaskProtocolTest::requestsForUnknownPackagesChangeNothing()
{
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));

    // app-c has no task, so neither request may act on app-a, app-b or the queue.
    m_manager->pauseAPTTask(QStringLiteral("app-c"), QStringLiteral("1.0"));
    m_manager->cancelAPTTask(QStringLiteral("app-c"), QStringLiteral("1.0"));
    QTest::qWait(200);
    // In particular app-b is not started beside the running app-a.
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("install app-a")});
    QCOMPARE(m_manager->taskCount(), 2);
    QVERIFY(m_manager->isBusy());

    // A datagram for a package without a task changes no task.
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-c"), QStringLiteral("success")));
    QTest::qWait(150);
    QCOMPARE(m_manager->taskCount(), 2);
}

// ---- Shortcuts and the fglrx rule ---------------------------------------------

void TaskProtocolTest::removalSuccessRemovesShortcuts()
{
    // The row exists so that the removal has a stored state to end.
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("app-a"), 3)));
    startManager();
    // The second file name contains a single quote, to check the shell quoting.
    m_manager->removeSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"),
                              {QStringLiteral("app-a.desktop"), QStringLiteral("it's app-a.desktop")});
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send(datagram(QStringLiteral("remove"), QStringLiteral("app-a"), QStringLiteral("success")));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
    // The test waits for the shortcut calls before reading the collected commands.
    m_manager->waitForShortcutCalls();

    // Each command runs rmshortcut.sh from the worker's folder with the user name, the quoted file
    // name and the desktop folder. A quote inside a name becomes '\'' so the name stays one shell
    // word.
    const QString start = QStringLiteral("sh '%1/rmshortcut.sh' '%2' ")
                              .arg(m_worker->path(), DesktopShortcuts::userName());
    const QString end = QStringLiteral(" '%1'").arg(DesktopShortcuts::desktopDir());
    QCOMPARE(shortcutCommands(),
             (QStringList{start + QStringLiteral("'app-a.desktop'") + end,
                          start + QStringLiteral("'it'\\''s app-a.desktop'") + end}));
}

void TaskProtocolTest::fglrxRule_data()
{
    QTest::addColumn<bool>("upgradeAsked");
    QTest::newRow("fglrx upgrade asked") << true;
    QTest::newRow("plain removal") << false;
}

void TaskProtocolTest::fglrxRule()
{
    QFETCH(bool, upgradeAsked);
    // The fglrx globals are set before the manager starts; init resets them for the next test.
    bFglrxMachine = true;
    bFglrxUpgrade = upgradeAsked;
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("fglrx"), 7)));
    startManager();

    m_manager->removeSoftware(QStringLiteral("fglrx"), QStringLiteral("1.0"), {});
    QVERIFY(m_worker->waitForLines(1));
    m_worker->send(datagram(QStringLiteral("remove"), QStringLiteral("fglrx"), QStringLiteral("success")));
    // With an upgrade asked, a successful fglrx removal is followed by an install of fglrx. That
    // new task is running before any report, so its command and version are still empty, and its
    // row is stored as 2.
    if (upgradeAsked) {
        QVERIFY(m_worker->waitForLines(2));
        QCOMPARE(m_worker->received().last(), QStringLiteral("install fglrx"));
        QCOMPARE(task(QStringLiteral("fglrx")).APT_CMD, QString());   // running
        QCOMPARE(task(QStringLiteral("fglrx")).cversion, QString());
        QCOMPARE(storedStatus(QStringLiteral("fglrx")), qint16(2));
    } else {
        QTRY_COMPARE(storedStatus(QStringLiteral("fglrx")), qint16(0));
        QTest::qWait(150);
        QCOMPARE(m_worker->received().size(), 1);
    }
    // In both rows the upgrade flag is cleared afterwards, so a second removal would not install
    // again.
    QVERIFY(!bFglrxUpgrade);
    // The pages learn of the removal before the new install's progress.
    QStringList states;
    for (const QJsonObject &r : m_pages->recordsOf(QStringLiteral("fglrx")))
        states << r.value(QStringLiteral("APT_EXEC_STATUS")).toString();
    QCOMPARE(states.mid(2, 1), QStringList{QStringLiteral("success")});
}

// ---- Robustness ---------------------------------------------------------------

void TaskProtocolTest::reinstallUpdatesTheStoredRow()
{
    // The package was installed before; the row takes the new install.
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("app-a"), 3)));
    // The stored row is marked ignored at version 0.9 before the reinstall.
    QVERIFY(SoftwareDao().setIgnoredByPackageName(QStringLiteral("app-a"), 1, QStringLiteral("0.9")));
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("2.0"));
    QVERIFY(m_worker->waitForLines(1));
    SoftwareModel row = SoftwareDao().findByPackageName(QStringLiteral("app-a"));
    QCOMPARE(row.status, qint16(2));
    QCOMPARE(row.cv, QStringLiteral("2.0"));
    QCOMPARE(row.nv, QStringLiteral("2.0"));
    QCOMPARE(row.ignored, qint16(0));
    // lastUsedTime moved past the fixture's value, and the ignored mark is cleared by the new
    // install.
    QVERIFY(row.lastUsedTime > 1);
    // What the row knew of the package stays (a recovered task may have no
    // catalogue entry to take it from).
    QCOMPARE(row.softwareId, qint64(100));
    QCOMPARE(row.categoryId, qint64(17));
    QCOMPARE(row.installedTime, qint64(1));
    // Still one row: the install updated the stored row and did not add another.
    QCOMPARE(SoftwareDao().listAll().size(), 1);

    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success")));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-a")), qint16(3));
    row = SoftwareDao().findByPackageName(QStringLiteral("app-a"));
    QCOMPARE(row.cv, QStringLiteral("2.0"));
}

void TaskProtocolTest::aPackageIsQueuedOnceWhoeverAsks_data()
{
    QTest::addColumn<bool>("waiting");   // app-a waits behind app-b, or runs
    QTest::addColumn<QString>("again");  // the second request for app-a
    // Six rows: app-a waiting or running, then asked again for install, upgrade or remove.
    for (const bool waiting : {true, false}) {
        for (const char *again : {"install", "upgrade", "remove"}) {
            const QByteArray row = QByteArray(waiting ? "waiting, then " : "running, then ") + again;
            QTest::newRow(row.constData()) << waiting << QString::fromLatin1(again);
        }
    }
}

void TaskProtocolTest::aPackageIsQueuedOnceWhoeverAsks()
{
    QFETCH(bool, waiting);
    QFETCH(QString, again);
    const QString a = QStringLiteral("app-a");
    startManager();
    if (waiting)
        m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    m_manager->installSoftware(a, QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    const int tasksBefore = m_manager->taskCount();
    const int recordsBefore = m_pages->recordsOf(a).size();

    // The refusal must log this line, naming the second request's verb and the existing task's
    // state.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^APT task manager: %1 app-a not queued: "
                                                                       "a task of the package is already %2$")
                                                            .arg(again, QString::fromLatin1(waiting ? "pending" : "inprogress"))));
    // The version 2.0 differs from the queued 1.0, so an accepted second request would show in
    // cversion.
    if (again == QLatin1String("install"))
        m_manager->installSoftware(a, QStringLiteral("2.0"));
    else if (again == QLatin1String("upgrade"))
        m_manager->upgradeSoftware(a, QStringLiteral("2.0"));
    else
        m_manager->removeSoftware(a, QStringLiteral("1.0"), {});

    // Nothing changed: the one task, its state, the store row, the pages.
    QCOMPARE(m_manager->taskCount(), tasksBefore);
    const QList<ISoftwareModel> tasks = m_manager->listAPTTasks();
    QCOMPARE(int(std::count_if(tasks.begin(), tasks.end(), [&](const ISoftwareModel &t) { return t.software == a; })),
             1);
    QCOMPARE(task(a).APT_EXEC_STATUS, QString::fromLatin1(waiting ? "pending" : "inprogress"));
    QCOMPARE(task(a).cversion, QStringLiteral("1.0"));
    QCOMPARE(storedStatus(a), qint16(2));
    QCOMPARE(m_pages->recordsOf(a).size(), recordsBefore);

    // The queue runs to its end with one root line for app-a.
    if (waiting) {
        m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-b"), QStringLiteral("success")));
        QVERIFY(m_worker->waitForLines(2));
    }
    m_worker->send(datagram(QStringLiteral("install"), a, QStringLiteral("success")));
    QTRY_COMPARE(storedStatus(a), qint16(3));
    QTRY_COMPARE(m_manager->taskCount(), 0);
    QTest::qWait(200);
    const QStringList lines = m_worker->received();
    QCOMPARE(lines.count(QStringLiteral("install app-a")), 1);
    // Any line naming app-a is counted, so neither a second install nor an upgrade or removal was
    // sent.
    QCOMPARE(lines.filter(QStringLiteral(" app-a")).size(), 1);

    // Once it ended the package may be asked for again.
    m_manager->removeSoftware(a, QStringLiteral("1.0"), {});
    QTRY_VERIFY(m_worker->received().contains(QStringLiteral("remove app-a")));
}

void TaskProtocolTest::aPausedTaskMayBeAskedAgain()
{
    // There is no resume: asking again is how a paused task goes on.
    startManager();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    // Pausing the waiting app-b, then asking for it again, puts it back to pending in the same
    // queue position behind app-a.
    m_manager->pauseAPTTask(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QCOMPARE(task(QStringLiteral("app-b")).APT_EXEC_STATUS, QStringLiteral("paused"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QCOMPARE(task(QStringLiteral("app-b")).APT_EXEC_STATUS, QStringLiteral("pending"));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success")));
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received().last(), QStringLiteral("install app-b"));
}

void TaskProtocolTest::taskLinesStayOneLine()
{
    startManager();
    // The repository text carries a CR LF and a second command.
    m_manager->addRepository(QStringLiteral("deb http://x/ ./\r\nremove bash"));
    QVERIFY(m_worker->waitForLines(1));
    QTest::qWait(150);
    // CR and LF each become a space, so the worker gets one line with two spaces and no separate
    // "remove bash" line.
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("add_repository deb http://x/ ./  remove bash")});
}

void TaskProtocolTest::unreadWorkerOutputNeverBlocks()
{
    // The worker inherits the program's output channels; here they lead to
    // /dev/null so the test log stays readable.
    QVERIFY(m_worker->setNoisy(true));
    // Each install is answered with an immediate success, so the queue runs through all three
    // without reports from the test.
    QMap<QString, QStringList> responses;
    const QStringList names{QStringLiteral("app-a"), QStringLiteral("app-b"), QStringLiteral("app-c")};
    for (const QString &name : names)
        responses.insert(QStringLiteral("install ") + name,
                         {QStringLiteral("install;%1;success;;;;100;no;no;;;").arg(name)});
    QVERIFY(m_worker->setResponses(responses));
    // Standard output and error point to /dev/null only while the worker is started, then both are
    // restored and the saved descriptors closed.
    const int savedOut = dup(1), savedErr = dup(2);
    QFile null(QStringLiteral("/dev/null"));
    QVERIFY(null.open(QIODevice::WriteOnly));
    dup2(null.handle(), 1);
    dup2(null.handle(), 2);
    startManager();
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);

    for (const QString &name : names)
        m_manager->installSoftware(name, QStringLiteral("1.0"));
    // 6 MiB of output in all, far beyond any pipe's buffer.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->taskCount(), 0, 20000);
    for (const QString &name : names)
        QCOMPARE(storedStatus(name), qint16(3));
}

void TaskProtocolTest::missingWorkerScriptFailsTasks()
{
    // python starts but ends at once: every task that reaches it fails,
    // visibly, and the queue does not wait for ever.
    QVERIFY(QFile::remove(m_worker->path() + QStringLiteral("/apt-get-bash.py")));
    // startManager is not used because it waits for a running worker; here the test waits for the
    // opposite.
    m_manager = std::make_unique<APTTaskManager>(m_worker->port());
    m_pages->qtCallJS()->follow(m_manager.get());
    QTRY_VERIFY(!m_manager->isWorkerRunning());

    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    // Both tasks must fail on their own within the timeout, each with a non-empty reason, status 1
    // and no row.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->taskCount(), 0, 20000);
    for (const QString name : {QStringLiteral("app-a"), QStringLiteral("app-b")}) {
        QCOMPARE(lastState(m_pages->recordsOf(name), QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("failed"));
        QVERIFY(!lastState(m_pages->recordsOf(name), QStringLiteral("progressText")).isEmpty());
        QCOMPARE(m_pages->recordsOf(name).last().value(QStringLiteral("softwareStatus")).toInt(), 1);
        QCOMPARE(storedStatus(name), qint16(0));
    }
    QVERIFY(!m_manager->isBusy());
}

// ---- The progress channel and the worker's life -------------------------------

void TaskProtocolTest::datagramsWithoutTheTokenAreDropped_data()
{
    QTest::addColumn<QByteArray>("forged");   // "TOKEN" stands for the real token

    // Both fixed datagrams would end or change a task if accepted. "TOKEN" is replaced in the test
    // body, and "TOKEN-" with a changed token.
    const QByteArray success = "install;app-a;success;;;;100;no;no;;;";
    QTest::newRow("no token") << success;
    QTest::newRow("wrong token") << success + ";0123456789abcdef0123456789abcdef";
    QTest::newRow("empty token field") << success + ";";
    QTest::newRow("token with a letter changed") << success + ";TOKEN-";
    QTest::newRow("token not last") << success + ";TOKEN;x";
    QTest::newRow("token after a zero byte") << success + QByteArray(";\0;TOKEN", 8);
    QTest::newRow("token as field 1") << QByteArray("install;TOKEN;success;;;;100;no;no;;;");
    // A cacheBroken report without the token must not emit cacheBroken.
    QTest::newRow("broken dependencies") << QByteArray("install;app-a;cacheBroken;;;;0;no;no;;;");
    // A removal report for app-c without the token must leave its stored row and its pages
    // untouched.
    QTest::newRow("removal of another package") << QByteArray("remove;app-c;success;;;;100;no;no;;;");
}

void TaskProtocolTest::datagramsWithoutTheTokenAreDropped()
{
    QFETCH(QByteArray, forged);
    // app-c is stored as 3 so that a forged removal success could be seen deleting it.
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("app-c"), 3)));
    startManager();
    QSignalSpy broken(m_manager.get(), &APTTaskManager::cacheBroken);
    QSignalSpy rates(m_pages->qtCallJS(), &QTCallJS::downloadProgress);
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(m_worker->token().size(), 32);
    if (forged.contains("TOKEN-")) {
        QByteArray changed = m_worker->token();
        // The sixth character is flipped between 'a' and 'b', so the result always differs from
        // the real token by one letter.
        changed[5] = changed[5] == 'a' ? 'b' : 'a';
        forged.replace("TOKEN-", changed);
    }
    forged.replace("TOKEN", m_worker->token());

    // sendRaw sends the bytes exactly as built here.
    m_worker->sendRaw(forged);
    // The genuine report sent afterwards is the first one handled.
    m_worker->send("install;app-a;inprogress;;;;40;no;no;Unpacking;;");
    // One rate report: the forged datagram produced none and the genuine one was applied.
    QTRY_COMPARE(rates.size(), 1);
    QCOMPARE(task(QStringLiteral("app-a")).PROGRESS, 40);
    QCOMPARE(task(QStringLiteral("app-a")).APT_EXEC_STATUS, QStringLiteral("inprogress"));
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
    QCOMPARE(storedStatus(QStringLiteral("app-c")), qint16(3));
    QCOMPARE(broken.size(), 0);
    QVERIFY(m_pages->recordsOf(QStringLiteral("app-c")).isEmpty());
    QVERIFY(m_manager->isBusy());
}

void TaskProtocolTest::thePortIsNotShared()
{
    startManager();
    QVERIFY(m_manager->isChannelOpen());
    // While the manager holds the port, even a bind that asks to share and reuse the address
    // fails.
    QUdpSocket intruder;
    QVERIFY(!intruder.bind(QHostAddress::LocalHost, m_worker->port(),
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
}

void TaskProtocolTest::portTakenByAnotherProgram()
{
    auto holder = std::make_unique<QUdpSocket>();
    // The port is held exclusively before the manager is made, so the manager cannot bind it.
    QVERIFY(holder->bind(QHostAddress::LocalHost, m_worker->port(), QAbstractSocket::DontShareAddress));
    m_manager = std::make_unique<APTTaskManager>(m_worker->port());
    m_pages->qtCallJS()->follow(m_manager.get());
    QVERIFY(!m_manager->isChannelOpen());
    // Its reports would go to the holder of the port, token included.
    QVERIFY(!m_manager->isWorkerRunning());

    QSignalSpy progress(m_pages->qtCallJS(), &QTCallJS::updateprogress);
    // Both requests fail at once. The install shows a reason that contains the port, the update
    // emits one status -1, no row is written and no line is sent.
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->update();
    const QList<QJsonObject> records = m_pages->recordsOf(QStringLiteral("app-a"));
    QCOMPARE(lastState(records, QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("failed"));
    QCOMPARE(lastState(records, QStringLiteral("progressText")),
             QStringLiteral("无法接收软件任务的进度：本机端口 %1 已被其他程序占用").arg(m_worker->port()));
    QCOMPARE(records.last().value(QStringLiteral("softwareStatus")).toInt(), 1);
    QCOMPARE(lastState(m_pages->recordsOf(QStringLiteral("update")), QStringLiteral("APT_EXEC_STATUS")),
             QStringLiteral("failed"));
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.first().at(1).toInt(), -1);
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
    QCOMPARE(m_manager->taskCount(), 0);
    QVERIFY(m_worker->received().isEmpty());

    // Once the port is free again the next request binds it and runs.
    holder.reset();
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    QVERIFY(m_manager->isChannelOpen());
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-a"), QStringLiteral("success")));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-a")), qint16(3));
}

void TaskProtocolTest::workerExitFailsTheRunningTask_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("storedBefore");   // 0: no row
    QTest::addColumn<int>("storedAfter");    // 0: row deleted
    // reported says whether an inprogress report was sent before the worker is killed.
    QTest::addColumn<bool>("reported");      // the worker reported the task before it ended

    QTest::newRow("install, before its first report") << "install" << 0 << 0 << false;
    QTest::newRow("install, while downloading") << "install" << 0 << 0 << true;
    QTest::newRow("upgrade") << "upgrade" << 7 << 7 << true;
    QTest::newRow("upgrade, before its first report") << "upgrade" << 7 << 7 << false;
    QTest::newRow("remove") << "remove" << 3 << 3 << true;
}

void TaskProtocolTest::workerExitFailsTheRunningTask()
{
    QFETCH(QString, operation);
    QFETCH(int, storedBefore);
    QFETCH(bool, reported);
    const QString name = QStringLiteral("app-a");
    if (storedBefore)
        QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(name, qint16(storedBefore))));
    startManager();
    if (operation == QLatin1String("install"))
        m_manager->installSoftware(name, QStringLiteral("1.0"));
    else if (operation == QLatin1String("upgrade"))
        m_manager->upgradeSoftware(name, QStringLiteral("2.0"));
    else
        m_manager->removeSoftware(name, QStringLiteral("1.0"), {});
    // app-b waits behind app-a so that the restart can be seen taking it over.
    m_manager->installSoftware(QStringLiteral("app-b"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    if (reported) {
        m_worker->send(QStringLiteral("%1;app-a;inprogress;;;;10;no;no;working;;").arg(operation).toLatin1());
        QTRY_COMPARE(task(name).APT_CMD, operation);
    }
    const qint64 oldPid = m_worker->pid();
    const QByteArray oldToken = m_worker->token();
    QVERIFY(oldPid > 0);

    // SIGKILL ends the worker at once, without any final report.
    QVERIFY(::kill(pid_t(oldPid), SIGKILL) == 0);
    QTRY_COMPARE(lastState(m_pages->recordsOf(name), QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("failed"));
    QCOMPARE(lastState(m_pages->recordsOf(name), QStringLiteral("progressText")), QStringLiteral("软件任务进程意外退出"));
    // The failure names the operation even in rows where the worker never reported it.
    QCOMPARE(lastState(m_pages->recordsOf(name), QStringLiteral("APT_CMD")), operation);
    // The stored status returns to its value before the task: 7 stays 7, 3 stays 3, and a new
    // install leaves no row.
    QTEST(int(storedStatus(name)), "storedAfter");
    QVERIFY(task(name).software.isEmpty());

    // The waiting task goes to a new worker, with a new token.
    QVERIFY(m_worker->waitForLines(2));
    QCOMPARE(m_worker->received().last(), QStringLiteral("install app-b"));
    // app-b's line goes to a new worker process, which gets a different token.
    QVERIFY(m_worker->waitForNewWorker(oldPid));
    QTRY_VERIFY(!m_worker->token().isEmpty());
    QVERIFY(m_worker->token() != oldToken);
    // A success carrying the old token is ignored; the genuine report after it sets progress 20,
    // and the row stays at the running 2.
    m_worker->sendRaw("install;app-b;success;;;;100;no;no;;;;" + oldToken);
    m_worker->send("install;app-b;inprogress;;;;20;no;no;;;");
    QTRY_COMPARE(task(QStringLiteral("app-b")).PROGRESS, 20);
    QCOMPARE(storedStatus(QStringLiteral("app-b")), qint16(2));
    m_worker->send(datagram(QStringLiteral("install"), QStringLiteral("app-b"), QStringLiteral("success")));
    QTRY_COMPARE(storedStatus(QStringLiteral("app-b")), qint16(3));
    QVERIFY(m_manager->isWorkerRunning());
}

void TaskProtocolTest::requestWithoutWorkerFails()
{
    // No interpreter where the manager looks for it: the worker cannot
    // start at all. A python3 on the search path is never used instead.
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("app-b"), 7)));
    // The interpreter path points into an empty temporary folder, so the worker cannot start. It
    // is set before the manager is made and restored right after the two requests.
    QTemporaryDir emptyBin;
    QCOMPARE(AptWorkerLink::defaultInterpreter, QStringLiteral("/usr/bin/python3"));
    AptWorkerLink::setWorkerInterpreter(emptyBin.filePath(QStringLiteral("python3")));
    m_manager = std::make_unique<APTTaskManager>(m_worker->port());
    m_pages->qtCallJS()->follow(m_manager.get());
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    m_manager->upgradeSoftware(QStringLiteral("app-b"), QStringLiteral("2.0"));
    AptWorkerLink::setWorkerInterpreter(AptWorkerLink::defaultInterpreter);

    const QString reason = QStringLiteral("无法启动软件任务进程");
    QCOMPARE(lastState(m_pages->recordsOf(QStringLiteral("app-a")), QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("failed"));
    QCOMPARE(lastState(m_pages->recordsOf(QStringLiteral("app-a")), QStringLiteral("progressText")), reason);
    QCOMPARE(m_pages->recordsOf(QStringLiteral("app-a")).last().value(QStringLiteral("softwareStatus")).toInt(), 1);
    QCOMPARE(lastState(m_pages->recordsOf(QStringLiteral("app-b")), QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("failed"));
    // The failed upgrade leaves app-b's stored 7, and the pages are shown that 7 instead of 1.
    QCOMPARE(m_pages->recordsOf(QStringLiteral("app-b")).last().value(QStringLiteral("softwareStatus")).toInt(), 7);
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(0));
    QCOMPARE(storedStatus(QStringLiteral("app-b")), qint16(7));
    QCOMPARE(m_manager->taskCount(), 0);
    QVERIFY(!m_manager->isBusy());

    // With Debian's interpreter back the next request starts a worker.
    m_manager->installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    QVERIFY(m_worker->waitForLines(1));
    QCOMPARE(m_worker->received(), QStringList{QStringLiteral("install app-a")});
    QCOMPARE(storedStatus(QStringLiteral("app-a")), qint16(2));
}

void TaskProtocolTest::onlyPackageNamesReachTheWorker_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    // Accepted: lower-case letters, digits, dots, plus and minus inside the name, an optional
    // lower-case architecture after a colon, and a trailing plus only for a package the catalogue
    // or dpkg knows.
    QTest::newRow("plain") << "install" << "app-a" << true;
    QTest::newRow("with an architecture") << "install" << "app-a:amd64" << true;
    QTest::newRow("dots and plus signs") << "install" << "lib.x++-1.0" << true;
    QTest::newRow("trailing plus, in the catalogue") << "install" << "app-plus+" << true;
    // The build machine has g++ (it builds the program).
    QTest::newRow("trailing plus, known to dpkg") << "upgrade" << "g++" << true;
    // apt would read these as "remove python3" and "install app-a".
    QTest::newRow("trailing minus") << "install" << "python3-" << false;
    QTest::newRow("trailing minus, upgrade") << "upgrade" << "python3-" << false;
    QTest::newRow("trailing minus, remove") << "remove" << "app-a-" << false;
    QTest::newRow("trailing plus, unknown") << "install" << "app-a+" << false;
    QTest::newRow("trailing minus before an architecture") << "install" << "python3-:amd64" << false;
    QTest::newRow("architecture ending in minus") << "install" << "app-a:amd64-" << false;
    // Upper case in the name or the architecture is refused.
    QTest::newRow("upper case") << "install" << "App-A" << false;
    QTest::newRow("upper-case architecture") << "install" << "app-a:AMD64" << false;
    QTest::newRow("glob") << "install" << "app-*" << false;
    QTest::newRow("glob, remove") << "remove" << "app-?" << false;
    QTest::newRow("pattern") << "install" << "?name(app-a)" << false;
    QTest::newRow("short pattern") << "remove" << "~napp" << false;
    QTest::newRow("version") << "install" << "app-a=1.0" << false;
    QTest::newRow("release") << "install" << "app-a/bookworm" << false;
    QTest::newRow("option") << "install" << "-oAPT::Get::Simulate=1" << false;
    QTest::newRow("two words") << "install" << "app-a app-b" << false;
    // An empty name is refused like any other invalid text.
    QTest::newRow("empty") << "install" << "" << false;
}

// Only Debian package names are queued and written to the worker; any other
// text fails at once on the pages with the reason, and the store is not
// written.
void TaskProtocolTest::onlyPackageNamesReachTheWorker()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    startManager();
    if (operation == QLatin1String("install"))
        m_manager->installSoftware(name, QStringLiteral("1.0"));
    else if (operation == QLatin1String("upgrade"))
        m_manager->upgradeSoftware(name, QStringLiteral("1.0"));
    else
        m_manager->removeSoftware(name, QStringLiteral("1.0"), {});

    // An accepted name reaches the worker as exactly one "operation name" line.
    if (accepted) {
        QVERIFY(m_worker->waitForLines(1));
        QCOMPARE(m_worker->received(), QStringList{operation + QLatin1Char(' ') + name});
        return;
    }
    const QList<QJsonObject> records = m_pages->recordsOf(name);
    QVERIFY(!records.isEmpty());
    QCOMPARE(lastState(records, QStringLiteral("APT_EXEC_STATUS")), QStringLiteral("failed"));
    QCOMPARE(lastState(records, QStringLiteral("APT_CMD")), operation);
    // The reason text is followed by the refused name as given.
    QCOMPARE(lastState(records, QStringLiteral("progressText")), QStringLiteral("软件包名称无效：") + name);
    QCOMPARE(records.last().value(QStringLiteral("softwareStatus")).toInt(), 1);
    QCOMPARE(m_manager->taskCount(), 0);
    QVERIFY(!m_manager->isBusy());
    QCOMPARE(storedStatus(name), qint16(0));
    // Time for a wrong line to arrive before the worker's input is checked as empty.
    QTest::qWait(100);
    QVERIFY(m_worker->received().isEmpty());
}

QTEST_MAIN(TaskProtocolTest)
#include "test_task_protocol.moc"
