// The whole path of a package task: the task engine, the real worker, real
// apt-get as root against a local repository, the installed-software store
// and the desktop shortcut scripts run by the real helper service.

#include "RecordingPages.h"
#include "RootHelperService.h"
#include "StandInWorker.h"
#include "StoreFixture.h"

#include "LocalAptRepo.h"
#include "PrivateSystemBus.h"

#include "base/Globals.h"
#include "store/SoftwareDao.h"
#include "tasks/APTTaskManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// Three minutes, since real apt-get downloads from a deliberately slow HTTP server.
const int kAptTimeoutMs = 180000;
const QString kApp = QStringLiteral("swctest-tasks-app");
const QString kBig = QStringLiteral("swctest-tasks-big");

// Stand-ins for the program's shortcut scripts: they record their
// arguments, one per line, after the script's name.
const QByteArray kRecordingScript = "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\")\" \"$@\" >> \"$(dirname \"$0\")/scripts.log\"\n";

qint16 storedStatus(const QString &name)
{
    const SoftwareModel row = SoftwareDao().findByPackageName(name);
    // A missing row counts as 0, so the tests can check that a row was deleted by expecting status
    // 0.
    return row.packageName.isEmpty() ? qint16(0) : row.status;
}

// Collapses runs of the same state: pending, inprogress, inprogress, success becomes pending,
// inprogress, success.
QStringList statesOf(const QList<QJsonObject> &records)
{
    QStringList states;
    for (const QJsonObject &r : records) {
        const QString state = r.value(QStringLiteral("APT_EXEC_STATUS")).toString();
        if (states.isEmpty() || states.last() != state)
            states << state;
    }
    return states;
}

} // namespace

// The test functions share one worker, repository and store and run in the declared order: the
// removal test needs the package from the install test, and the port test replaces the shared
// manager.
class TaskEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void installCreatesTheShortcut();
    void removeTakesTheShortcutAway();
    void cancelStopsTheDownload();
    void aTakenFixedPortNeverStopsTasks();

private:
    QStringList scriptCalls() const;
    bool waitForQueueEmpty();

    std::unique_ptr<PrivateSystemBus> m_bus;
    std::unique_ptr<RootHelperService> m_helper;
    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<QTemporaryDir> m_programDir;
    std::unique_ptr<RecordingPages> m_pages;
    std::unique_ptr<APTTaskManager> m_manager;
};

void TaskEndToEndTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");

    // The bus is started before the helper service, which runs on it.
    m_bus = std::make_unique<PrivateSystemBus>();
    QVERIFY(m_bus->start());
    m_helper = std::make_unique<RootHelperService>();
    QVERIFY2(m_helper->start(), qPrintable(m_helper->errorString()));

    m_repo = std::make_unique<LocalAptRepo>();
    LocalAptRepo::Package app{kApp};
    app.withDesktopEntry = true;
    LocalAptRepo::Package big{kBig};
    big.withDesktopEntry = true;
    big.payloadBytes = 4 * 1024 * 1024;
    QVERIFY2(m_repo->addPackage(app) && m_repo->addPackage(big), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::SlowHttp, 256 * 1024), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    // The worker inherits the program's environment: apt sees only the
    // test repository, with a configuration of its own.
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());
    // Set before the manager starts the worker, which inherits this process's environment.
    qputenv("SWC_WORKER_LOCK_TIMEOUT", "150");

    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    // This title is checked on the stored row after the install.
    QVERIFY(m_store->addCatalogueEntry(kApp, {{QStringLiteral("title"), QStringLiteral("Test app")}}));
    QVERIFY(m_store->addCatalogueEntry(kBig));

    m_programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/program/files/apt-get-bash.py"),
                        m_programDir->filePath(QStringLiteral("apt-get-bash.py"))));
    // Without its list of the program's own packages the worker refuses
    // every removal.
    QVERIFY(QDir(m_programDir->path()).mkpath(QStringLiteral("data")));
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/program/files/data/program-packages.list"),
                        m_programDir->filePath(QStringLiteral("data/program-packages.list"))));
    // The helper runs its own copies of the shortcut scripts: stand-ins
    // there note every call.
    for (const char *script : {"shortcut.sh", "rmshortcut.sh"})
        QVERIFY(m_helper->writeScript(QString::fromLatin1(script), kRecordingScript));
    setProgramDir(m_programDir->path());
    // Turns on shortcut creation after each install, which the script call checks depend on.
    bCreateDesktop = true;

    m_pages = std::make_unique<RecordingPages>();
    QVERIFY(m_pages->isLoaded());
    // The manager gets a free UDP port for its channel to the real worker.
    m_manager = std::make_unique<APTTaskManager>(StandInWorker::freeUdpPort());
    m_pages->qtCallJS()->follow(m_manager.get());
    // Waits until the worker process is up before any task is queued.
    QTRY_VERIFY(m_manager->isWorkerRunning());
}

void TaskEndToEndTest::cleanupTestCase()
{
    // Torn down roughly in reverse order of setup: the manager before the pages that follow it,
    // and the repository before the helper and its bus.
    m_manager.reset();
    m_pages.reset();
    setProgramDir(QString());
    m_repo.reset();   // purges both packages; its lists and caches go with it
    qunsetenv("APT_CONFIG");
    m_helper.reset();
    m_bus.reset();
    // m_repo is always null after the reset; the check runs only as root, once the repository's
    // teardown has purged both packages.
    if (m_repo == nullptr && geteuid() == 0) {
        QVERIFY(!LocalAptRepo::isInstalled(kApp));
        QVERIFY(!LocalAptRepo::isInstalled(kBig));
    }
}

QStringList TaskEndToEndTest::scriptCalls() const
{
    // Returns an empty list when no script has written the log yet.
    QFile log(m_helper->scriptFolder() + QStringLiteral("/scripts.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // The log ends with a newline, so split() leaves an empty last element, which is dropped here.
    lines.removeLast();
    return lines;
}

bool TaskEndToEndTest::waitForQueueEmpty()
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms, running events, until no task is left or kAptTimeoutMs has passed; false
    // means a timeout.
    while (m_manager->taskCount() > 0 && timer.elapsed() < kAptTimeoutMs)
        QTest::qWait(50);
    return m_manager->taskCount() == 0;
}

void TaskEndToEndTest::installCreatesTheShortcut()
{
    m_manager->installSoftware(kApp, QStringLiteral("1.0"));
    // The row is written as soon as the task is queued, before apt-get runs.
    QCOMPARE(storedStatus(kApp), qint16(2));
    QVERIFY(waitForQueueEmpty());
    QVERIFY(!m_manager->isBusy());

    QVERIFY(LocalAptRepo::isInstalled(kApp));
    const SoftwareModel row = SoftwareDao().findByPackageName(kApp);
    QCOMPARE(row.status, qint16(3));
    QCOMPARE(row.title, QStringLiteral("Test app"));
    // The record value for a package that the test catalogue knows.
    QCOMPARE(row.record, qint16(1));

    const QList<QJsonObject> records = m_pages->recordsOf(kApp);
    QCOMPARE(statesOf(records), (QStringList{QStringLiteral("pending"), QStringLiteral("inprogress"),
                                            QStringLiteral("success")}));
    QCOMPARE(records.last().value(QStringLiteral("softwareStatus")).toInt(), 3);
    QCOMPARE(records.last().value(QStringLiteral("APT_CMD")).toString(), QStringLiteral("install"));
    // dpkg's part is neither pausable nor cancellable.
    QCOMPARE(records.last().value(QStringLiteral("APT_CANCEL_STATUS")).toString(), QStringLiteral("no"));

    // The shortcut scripts run through the helper after the task ends, so the log is read only
    // after waiting for them.
    m_manager->waitForShortcutCalls();
    const QString entry = QStringLiteral("/usr/share/applications/%1.desktop").arg(kApp);
    // Expected arguments after the script name: the helper's script folder, the user, the desktop
    // file name, its full path and the desktop folder.
    QCOMPARE(scriptCalls(), (QStringList{QStringLiteral("shortcut.sh"), m_helper->scriptFolder(),
                                         DesktopShortcuts::userName(),
                                         kApp + QStringLiteral(".desktop"), entry,
                                         DesktopShortcuts::desktopDir()}));
}

void TaskEndToEndTest::removeTakesTheShortcutAway()
{
    // Depends on the install test having left the package installed.
    if (!LocalAptRepo::isInstalled(kApp))
        QSKIP("needs the package of the install test");
    const QStringList entries = DesktopShortcuts::desktopEntryFilesOf(kApp);
    QCOMPARE(entries, QStringList{kApp + QStringLiteral(".desktop")});
    // The log and the page records are cleared so that only this removal's calls are seen.
    QFile::remove(m_helper->scriptFolder() + QStringLiteral("/scripts.log"));
    m_pages->clear();

    m_manager->removeSoftware(kApp, QStringLiteral("1.0"), entries);
    QCOMPARE(storedStatus(kApp), qint16(5));
    QVERIFY(waitForQueueEmpty());

    QVERIFY(!LocalAptRepo::isInstalled(kApp));
    // Status 0 from storedStatus: the removal deleted the row.
    QCOMPARE(storedStatus(kApp), qint16(0));
    const QList<QJsonObject> records = m_pages->recordsOf(kApp);
    QCOMPARE(statesOf(records), (QStringList{QStringLiteral("pending"), QStringLiteral("inprogress"),
                                            QStringLiteral("success")}));
    QCOMPARE(records.last().value(QStringLiteral("softwareStatus")).toInt(), 6);

    m_manager->waitForShortcutCalls();
    // rmshortcut.sh gets no full entry path, one argument fewer than shortcut.sh.
    QCOMPARE(scriptCalls(), (QStringList{QStringLiteral("rmshortcut.sh"), m_helper->scriptFolder(),
                                         DesktopShortcuts::userName(),
                                         kApp + QStringLiteral(".desktop"), DesktopShortcuts::desktopDir()}));
}

void TaskEndToEndTest::cancelStopsTheDownload()
{
    QFile::remove(m_helper->scriptFolder() + QStringLiteral("/scripts.log"));
    // The spy is attached before the install so that every rate report is captured.
    QSignalSpy rates(m_pages->qtCallJS(), &QTCallJS::downloadProgress);
    m_manager->installSoftware(kBig, QStringLiteral("1.0"));

    // Wait for the download to be under way: cancellable, some bytes in.
    auto downloading = [this] {
        for (const ISoftwareModel &t : m_manager->listAPTTasks()) {
            if (t.software == kBig && t.APT_EXEC_STATUS == QLatin1String("inprogress")
                && t.APT_CANCEL_STATUS == QLatin1String("yes") && t.PROGRESS > 0 && t.PROGRESS < 100)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(downloading(), 60000);
    bool sawRate = false;
    for (const QList<QVariant> &signal : rates) {
        const int rate = signal.at(0).toString().toInt();
        // At least one report must show a running download with a rate from 1 to 99.
        sawRate = sawRate || (!signal.at(0).toString().isNull() && rate > 0 && rate < 100);
    }
    QVERIFY(sawRate);

    m_manager->cancelAPTTask(kBig, QStringLiteral("1.0"));
    QVERIFY(waitForQueueEmpty());
    QVERIFY(!m_manager->isBusy());
    QVERIFY(!LocalAptRepo::isInstalled(kBig));
    // A cancelled install leaves no row behind.
    QCOMPARE(storedStatus(kBig), qint16(0));

    const QList<QJsonObject> records = m_pages->recordsOf(kBig);
    QCOMPARE(records.last().value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("cancel"));
    QCOMPARE(records.last().value(QStringLiteral("softwareStatus")).toInt(), 12);
    // Only the first two states are fixed; the record after them ends in cancel.
    QCOMPARE(statesOf(records).mid(0, 2), (QStringList{QStringLiteral("pending"), QStringLiteral("inprogress")}));
    // The last report says no download runs any more.
    QVERIFY(rates.last().at(0).toString().isNull());
    m_manager->waitForShortcutCalls();
    // A cancelled install runs no shortcut script.
    QVERIFY(scriptCalls().isEmpty());
}

// Another program holds the port the program once always used: the
// program's own choice of port is any free one, so tasks still run.
void TaskEndToEndTest::aTakenFixedPortNeverStopsTasks()
{
    QUdpSocket holder;
    holder.bind(QHostAddress::LocalHost, 8688, QAbstractSocket::DontShareAddress);
    QUdpSocket probe;
    QVERIFY(!probe.bind(QHostAddress::LocalHost, 8688, QAbstractSocket::DontShareAddress));

    // Built with no port given, the manager picks one itself; it replaces the shared manager,
    // which cleanupTestCase then resets.
    m_manager = std::make_unique<APTTaskManager>();
    m_pages->qtCallJS()->follow(m_manager.get());
    QVERIFY(m_manager->isChannelOpen());
    QVERIFY(m_manager->port() != 8688);
    QTRY_VERIFY(m_manager->isWorkerRunning());
    m_pages->clear();

    m_manager->installSoftware(kApp, QStringLiteral("1.0"));
    QVERIFY(waitForQueueEmpty());
    QVERIFY(LocalAptRepo::isInstalled(kApp));
    QCOMPARE(storedStatus(kApp), qint16(3));
    QCOMPARE(statesOf(m_pages->recordsOf(kApp)).last(), QStringLiteral("success"));

    // Removing the package again leaves the machine without it for cleanupTestCase's checks.
    m_manager->removeSoftware(kApp, QStringLiteral("1.0"), DesktopShortcuts::desktopEntryFilesOf(kApp));
    QVERIFY(waitForQueueEmpty());
    QVERIFY(!LocalAptRepo::isInstalled(kApp));
    m_manager->waitForShortcutCalls();
}

QTEST_MAIN(TaskEndToEndTest)
#include "test_task_endtoend.moc"
