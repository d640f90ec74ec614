// The real worker apt-get-bash.py driving the real apt-get against a local
// repository: the datagram sequences the task manager depends on.

#include "LocalAptRepo.h"
#include "WorkerProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// Every wait on a real apt run gets up to two minutes, which covers the slow downloads below.
const int kAptTimeoutMs = 120000;
// Names of the packages that initTestCase builds into the local repository; the tests refer to
// each package only through these.
const QString kApp = QStringLiteral("swctest-app");
const QString kBig = QStringLiteral("swctest-big");
const QString kBroken = QStringLiteral("swctest-broken");
const QString kSlowPostinst = QStringLiteral("swctest-slowpost");
// Other tests only name it as a confirmed or allowed removal and never install it, so its first
// fetch happens in unreachableRepository, after the server has stopped.
const QString kNeverFetched = QStringLiteral("swctest-late");
const QString kProtected = QStringLiteral("swctest-protected");
// SWC_PROGRAM_PACKAGES names this package, and it depends on kRuntime, so removing the runtime
// would take it along too.
const QString kProgram = QStringLiteral("swctest-program");
const QString kRuntime = QStringLiteral("swctest-runtime");
// Priority required, neither essential nor protected.
const QString kRequired = QStringLiteral("swctest-required");
// It conflicts with kRequired, so installing it makes apt want to remove a package of priority
// required.
const QString kConflictsKept = QStringLiteral("swctest-conflicts-kept");
// It conflicts with kApp, which gives an ordinary removal that the user has to confirm.
const QString kRival = QStringLiteral("swctest-rival");

// SWC_SOURCE_DIR is pasted in as a string literal at compile time, so the tests run the worker
// straight from the source tree.
QString workerScript()
{
    return QStringLiteral(SWC_SOURCE_DIR "/program/files/apt-get-bash.py");
}

qint64 fieldNumber(const WorkerDatagram &d, int index)
{
    // toLongLong gives 0 for an empty or non-numeric field, so a missing count reads as 0.
    return d.field(index).toLongLong();
}

// A datagram of a download in progress: 0 < done < total in fields 10/11.
bool isPartialDownload(const WorkerDatagram &d)
{
    // Done 524288 of total 3145728 is partial; done 0, or done equal to the total, is not.
    const qint64 done = fieldNumber(d, 10);
    return d.status() == QLatin1String("inprogress") && done > 0 && done < fieldNumber(d, 11);
}

qint64 partialFileSize(const LocalAptRepo &repo, const QString &name)
{
    // apt keeps an unfinished download in partial/ as name_version_arch.deb.
    const QDir partial(repo.partialDir());
    const QStringList files = partial.entryList({name + QStringLiteral("_*.deb")}, QDir::Files);
    // -1 when there is no file, so the callers' "> 0" checks fail.
    return files.isEmpty() ? -1 : QFileInfo(partial.filePath(files.first())).size();
}

// Rebuilds the received lines, without their tokens, for failure messages.
QString describe(const QList<WorkerDatagram> &datagrams)
{
    QStringList lines;
    for (const WorkerDatagram &d : datagrams)
        lines << d.fields.join(QLatin1Char(';'));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// QtTest runs the private slots in declaration order against one shared worker and repository, so
// a slot may rely on the packages that earlier slots left installed or removed.
class AptWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void packageTasks_data();
    void packageTasks();
    void namesAreNeverPatterns();
    void brokenDependenciesEndTheTask();
    void upgradeInstallsTheNewerVersion();
    void pauseAndCancelStopTheDownloadAndKeepIt();
    void pauseAndCancelAreRefusedWhileDpkgRuns();
    void updateReportsPercentAsBytesOfHundred();
    void addRepository_data();
    void addRepository();
    void malformedLines_data();
    void malformedLines();
    void blankLinesAreIgnored();
    void withoutRootRights_data();
    void withoutRootRights();
    void lockedAptIsReportedFailed();
    void removalsThatTakeKeptPackagesAreRefused_data();
    void removalsThatTakeKeptPackagesAreRefused();
    void installLinesNeverRemoveWhatMustStay_data();
    void installLinesNeverRemoveWhatMustStay();
    void confirmedRemovals_data();
    void confirmedRemovals();
    void theRunRemovesNoMoreThanConfirmed_data();
    void theRunRemovesNoMoreThanConfirmed();
    void theProgramListAloneKeepsItsPackages();
    void aDownloadThatDoesNotFitIsRefused();
    // Last: it stops the repository's server.
    void unreachableRepository();

private:
    // Installs through the repository's own apt-get, not through the worker, so none of the
    // worker's refusals apply to it.
    void installDirectly(const QStringList &names);
    // An empty finalCommands means the first word of line.
    QList<WorkerDatagram> runTask(const QByteArray &line, const QStringList &finalCommands = {});
    // Twelve fields and the token of the worker (the shared one by default).
    void checkFraming(const QList<WorkerDatagram> &datagrams, const WorkerProcess *worker = nullptr);

    // Both are shared by every slot. cleanupTestCase drops the worker before the repository.
    std::unique_ptr<LocalAptRepo> m_repo;
    // Tests that need a different environment or script start their own local WorkerProcess and
    // leave this one alone.
    std::unique_ptr<WorkerProcess> m_worker;
};

void AptWorkerTest::initTestCase()
{
    // The effective uid decides this, so running under sudo counts as root.
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");
    m_repo = std::make_unique<LocalAptRepo>();
    LocalAptRepo::Package app{kApp};
    app.withDesktopEntry = true;
    LocalAptRepo::Package big{kBig};
    // Large enough that a download over the slow HTTP transport is still in progress when pause
    // and cancel are sent.
    big.payloadBytes = 3 * 1024 * 1024;
    LocalAptRepo::Package broken{kBroken};
    broken.depends = QStringLiteral("swctest-missing");
    LocalAptRepo::Package slowPostinst{kSlowPostinst};
    // The four-second postinst keeps dpkg busy while pause and cancel lines arrive.
    slowPostinst.postinstScript = QStringLiteral("sleep 4");
    LocalAptRepo::Package isProtected{kProtected};
    isProtected.extraControl = QStringLiteral("Protected: yes");
    LocalAptRepo::Package program{kProgram};
    program.depends = kRuntime;
    LocalAptRepo::Package required{kRequired};
    required.priority = QStringLiteral("required");
    LocalAptRepo::Package conflictsKept{kConflictsKept};
    // apt itself never removes a Protected package for a conflict; a
    // required one it would.
    conflictsKept.extraControl = QStringLiteral("Conflicts: ") + kRequired;
    LocalAptRepo::Package rival{kRival};
    rival.extraControl = QStringLiteral("Conflicts: ") + kApp;
    // A QVERIFY2 failure returns from initTestCase, and QtTest then skips every test.
    for (const LocalAptRepo::Package &package : {app, big, broken, slowPostinst, LocalAptRepo::Package{kNeverFetched},
                                                 isProtected, program, LocalAptRepo::Package{kRuntime}, required,
                                                 conflictsKept, rival})
        QVERIFY2(m_repo->addPackage(package), qPrintable(m_repo->errorString()));
    // The slow transport gives pauseAndCancelStopTheDownloadAndKeepIt time to act mid-download,
    // and unreachableRepository can stop its server.
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::SlowHttp, 512 * 1024), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));

    QProcessEnvironment env = m_repo->environment();
    // The shared worker waits up to 120 for a busy apt lock; lockedAptIsReportedFailed sets 0 on
    // its own worker instead.
    env.insert(QStringLiteral("SWC_WORKER_LOCK_TIMEOUT"), QStringLiteral("120"));
    // The stand-in for the program's own package: only ever added to the
    // program's list.
    env.insert(QStringLiteral("SWC_PROGRAM_PACKAGES"), kProgram);
    m_worker = std::make_unique<WorkerProcess>();
    // Started once, so every runTask below talks to this single process and its token.
    QVERIFY(m_worker->start(workerScript(), env));
}

void AptWorkerTest::cleanupTestCase()
{
    // The worker goes first: its destructor closes its input and waits for it, so no task is still
    // running while the repository purges packages.
    m_worker.reset();
    m_repo.reset();   // purges every package it built
}

QList<WorkerDatagram> AptWorkerTest::runTask(const QByteArray &line, const QStringList &finalCommands)
{
    m_worker->send(line);
    // "install swctest-app" waits for the first final "install" datagram; "update " splits into
    // "update" and "", so it waits on "update".
    const QStringList commands = finalCommands.isEmpty()
        ? QStringList{QString::fromLatin1(line.split(' ').first())}
        : finalCommands;
    return m_worker->untilFinal(commands, kAptTimeoutMs);
}

void AptWorkerTest::checkFraming(const QList<WorkerDatagram> &datagrams, const WorkerProcess *worker)
{
    // untilFinal returns an empty list when no datagram arrives at all.
    QVERIFY2(!datagrams.isEmpty(), "no datagram");
    const QString token = (worker ? worker : m_worker.get())->token();
    for (const WorkerDatagram &d : datagrams) {
        // Twelve fields remain after next() takes off the token, so every datagram the worker
        // sends has thirteen.
        QCOMPARE(d.fields.size(), 12);
        QCOMPARE(d.token, token);
    }
    // untilFinal also stops on time-out, and then the last datagram is still in progress.
    QVERIFY2(datagrams.last().isFinal(), qPrintable(describe(datagrams)));
}

void AptWorkerTest::packageTasks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<bool>("dpkgRuns");
    QTest::addColumn<bool>("installedAfter");

    // Rows run in order and build on each other.
    QTest::newRow("install") << QByteArray("install swctest-app") << kApp << "success" << true << true;
    // A second install reports alreadyInstalled without starting dpkg, and the package stays
    // installed.
    QTest::newRow("install again") << QByteArray("install swctest-app") << kApp << "alreadyInstalled" << false
                                   << true;
    QTest::newRow("remove") << QByteArray("remove swctest-app") << kApp << "success" << true << false;
    // Removing a package that is not installed reports notInstalled and starts no dpkg run.
    QTest::newRow("remove again") << QByteArray("remove swctest-app") << kApp << "notInstalled" << false
                                  << false;
    QTest::newRow("upgrade of a missing package") << QByteArray("upgrade swctest-app") << kApp << "notInstalled"
                                                  << false << false;
    // An unknown name fails before dpkg, and nothing gets installed under that name.
    QTest::newRow("unknown package") << QByteArray("install swctest-nosuch") << "swctest-nosuch" << "failed"
                                     << false << false;
}

void AptWorkerTest::packageTasks()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, package);
    QFETCH(QString, finalStatus);
    QFETCH(bool, dpkgRuns);
    QFETCH(bool, installedAfter);

    const QList<WorkerDatagram> datagrams = runTask(line);
    checkFraming(datagrams);
    // Every datagram of the task, even the final one, repeats the verb and the package name given
    // in the line.
    const QString verb = QString::fromLatin1(line.split(' ').first());
    for (const WorkerDatagram &d : datagrams) {
        QCOMPARE(d.command(), verb);
        QCOMPARE(d.key(), package);
    }
    QCOMPARE(datagrams.last().status(), finalStatus);

    // Once dpkg runs, the task can no longer be paused or cancelled.
    int firstDpkg = -1;
    // The final datagram is left out. From the first message that mentions dpkg onward, each
    // in-progress datagram must report pausable and cancellable as "no".
    for (int i = 0; i < datagrams.size() - 1; ++i) {
        const WorkerDatagram &d = datagrams.at(i);
        if (firstDpkg < 0 && d.message().contains(QLatin1String("dpkg")))
            firstDpkg = i;
        if (firstDpkg >= 0)
            QVERIFY2(d.pausable() == "no" && d.cancellable() == "no", qPrintable(describe(datagrams)));
    }
    // dpkgRuns states whether any in-progress message mentions dpkg at all.
    QCOMPARE(firstDpkg >= 0, dpkgRuns);
    // Field 6 reads "100" on a successful end.
    if (finalStatus == QLatin1String("success"))
        QCOMPARE(datagrams.last().field(6), QStringLiteral("100"));

    QCOMPARE(LocalAptRepo::isInstalled(package), installedAfter);
    // The desktop entry shipped in swctest-app shows whether dpkg really unpacked or removed its
    // files.
    if (package == kApp)
        QCOMPARE(QFile::exists(QStringLiteral("/usr/share/applications/swctest-app.desktop")), installedAfter);
}

// A '.' stands for any character in a regular expression. The worker must look up each name
// literally, so both lines fail as unknown, and with swctest-app installed the pattern names still
// find nothing to remove or upgrade.
void AptWorkerTest::namesAreNeverPatterns()
{
    // Read as regular expressions, both names would select swctest-app.
    for (const QByteArray &line : {QByteArray("install swctest.app"), QByteArray("install swctest-ap.")}) {
        const QList<WorkerDatagram> datagrams = runTask(line);
        checkFraming(datagrams);
        QCOMPARE(datagrams.last().status(), QStringLiteral("failed"));
        QCOMPARE(datagrams.last().message(), QStringLiteral("no such package"));
        QVERIFY(!LocalAptRepo::isInstalled(kApp));
    }
    // The real name installs, which gives the remove and upgrade lines below an installed package
    // they must not touch.
    QCOMPARE(runTask("install swctest-app").last().status(), QStringLiteral("success"));
    for (const QByteArray &line : {QByteArray("remove swctest.app"), QByteArray("upgrade swctest.app")}) {
        const QList<WorkerDatagram> datagrams = runTask(line);
        checkFraming(datagrams);
        QCOMPARE(datagrams.last().status(), QStringLiteral("notInstalled"));
        QVERIFY(LocalAptRepo::isInstalled(kApp));
    }
    // Leaves swctest-app removed for the slots that follow.
    QCOMPARE(runTask("remove swctest-app").last().status(), QStringLiteral("success"));
}

void AptWorkerTest::brokenDependenciesEndTheTask()
{
    // cacheBroken raises the manager's dialog; the following "failed" lets
    // its queue move on.
    const QList<WorkerDatagram> first = runTask("install swctest-broken");
    checkFraming(first);
    QCOMPARE(first.last().status(), QStringLiteral("cacheBroken"));
    // The failed datagram follows cacheBroken on its own, so one more short wait finds exactly one
    // datagram.
    const QList<WorkerDatagram> second = m_worker->untilFinal({QStringLiteral("install")}, 10000);
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().status(), QStringLiteral("failed"));
    QCOMPARE(second.first().key(), kBroken);
    // Neither datagram leaves the package with its missing dependency installed.
    QVERIFY(!LocalAptRepo::isInstalled(kBroken));
}

void AptWorkerTest::upgradeInstallsTheNewerVersion()
{
    QCOMPARE(runTask("install swctest-app").last().status(), QStringLiteral("success"));
    // With only version 1.0 published, an upgrade reports uptodate.
    QCOMPARE(runTask("upgrade swctest-app").last().status(), QStringLiteral("uptodate"));

    LocalAptRepo::Package newer{kApp, QStringLiteral("2.0")};
    newer.withDesktopEntry = true;
    // The new .deb needs a rewritten index and an apt update before apt can see version 2.0.
    QVERIFY2(m_repo->addPackage(newer) && m_repo->writeIndex() && m_repo->update(),
             qPrintable(m_repo->errorString()));

    const QList<WorkerDatagram> upgrade = runTask("upgrade swctest-app");
    checkFraming(upgrade);
    QCOMPARE(upgrade.last().status(), QStringLiteral("success"));
    QCOMPARE(LocalAptRepo::installedVersion(kApp), QStringLiteral("2.0"));
    // After the upgrade, 2.0 is the newest, so a further upgrade reports uptodate again.
    QCOMPARE(runTask("upgrade swctest-app").last().status(), QStringLiteral("uptodate"));
    QCOMPARE(runTask("remove swctest-app").last().status(), QStringLiteral("success"));
}

void AptWorkerTest::pauseAndCancelStopTheDownloadAndKeepIt()
{
    // The size of the published .deb is the total that progress datagrams must report in field 11.
    const qint64 debSize = QFileInfo(m_repo->debPath(kBig, QStringLiteral("1.0"))).size();

    // Pause during the download.
    m_worker->send("install swctest-big");
    // A plain function works as the predicate: the wait ends at the first datagram of a download
    // that has started but not finished.
    QList<WorkerDatagram> seen = m_worker->until(isPartialDownload, kAptTimeoutMs);
    QVERIFY2(!seen.isEmpty() && isPartialDownload(seen.last()), qPrintable(describe(seen)));
    const WorkerDatagram progress = seen.last();
    // Fields 10 and 11 hold bytes done and total, fields 3 and 4 repeat them, and field 5 holds a
    // rate ending in "B/s".
    QCOMPARE(fieldNumber(progress, 11), debSize);
    QCOMPARE(progress.field(3), progress.field(10));
    QCOMPARE(progress.field(4), progress.field(11));
    QVERIFY2(progress.field(5).endsWith(QLatin1String("B/s")), qPrintable(progress.field(5)));
    QCOMPARE(progress.pausable(), QStringLiteral("yes"));
    QCOMPARE(progress.cancellable(), QStringLiteral("yes"));

    m_worker->send("pause swctest-big");
    // Stops at the pause reply, or at an install end if the download finished first.
    seen = m_worker->untilFinal({QStringLiteral("pause"), QStringLiteral("install")}, kAptTimeoutMs);
    checkFraming(seen);
    const WorkerDatagram paused = seen.last();
    // Once paused, the task cannot be paused again but can still be cancelled.
    QCOMPARE(paused.fields.mid(0, 3), (QStringList{QStringLiteral("pause"), kBig, QStringLiteral("success")}));
    QCOMPARE(paused.pausable(), QStringLiteral("no"));
    QCOMPARE(paused.cancellable(), QStringLiteral("yes"));
    QVERIFY(!LocalAptRepo::isInstalled(kBig));
    const qint64 afterPause = partialFileSize(*m_repo, kBig);
    // Pausing keeps the part downloaded so far in partial/, strictly between empty and complete.
    QVERIFY2(afterPause > 0 && afterPause < debSize, qPrintable(QString::number(afterPause)));

    // Cancel during the resumed download.
    m_worker->send("install swctest-big");
    // Waiting for more than afterPause bytes shows that the resumed download went on past where
    // the pause left it.
    seen = m_worker->until([afterPause](const WorkerDatagram &d) {
        return isPartialDownload(d) && fieldNumber(d, 10) > afterPause;
    }, kAptTimeoutMs);
    QVERIFY2(!seen.isEmpty() && isPartialDownload(seen.last()), qPrintable(describe(seen)));
    m_worker->send("cancel swctest-big");
    seen = m_worker->untilFinal({QStringLiteral("cancel"), QStringLiteral("install")}, kAptTimeoutMs);
    checkFraming(seen);
    // The cancel reply carries the status "cancel", not "success".
    QCOMPARE(seen.last().fields.mid(0, 3), (QStringList{QStringLiteral("cancel"), kBig, QStringLiteral("cancel")}));
    QVERIFY(!LocalAptRepo::isInstalled(kBig));
    const qint64 afterCancel = partialFileSize(*m_repo, kBig);
    // Cancelling also keeps the partial file, and it has grown since the pause.
    QVERIFY2(afterCancel > afterPause, qPrintable(QString::number(afterCancel)));

    // A new install resumes from the partial file and completes.
    const QList<WorkerDatagram> install = runTask("install swctest-big");
    checkFraming(install);
    QCOMPARE(install.last().status(), QStringLiteral("success"));
    QVERIFY(LocalAptRepo::isInstalled(kBig));
    qint64 lastDone = 0;
    bool sawComplete = false;
    // Datagrams without a byte count are skipped; the counts never go down and must reach the full
    // .deb size.
    for (const WorkerDatagram &d : install) {
        if (d.field(10).isEmpty())
            continue;
        QVERIFY2(fieldNumber(d, 10) >= lastDone, qPrintable(describe(install)));
        lastDone = fieldNumber(d, 10);
        sawComplete = sawComplete || lastDone == debSize;
    }
    QVERIFY2(sawComplete, qPrintable(describe(install)));
    const QStringList requests = m_repo->httpRequests().filter(kBig + QStringLiteral("_1.0_all.deb"));
    // One request each for the first download, the resumed one and the final install, so the .deb
    // is never fetched a fourth time.
    QCOMPARE(requests.size(), 3);
    // The number read from the third space-separated part of the resumed requests is above zero,
    // and in the last one at least the size kept after cancel.
    QVERIFY2(requests.at(1).section(QLatin1Char(' '), 2).toLongLong() > 0, qPrintable(requests.join('\n')));
    QVERIFY2(requests.at(2).section(QLatin1Char(' '), 2).toLongLong() >= afterCancel,
             qPrintable(requests.join('\n')));
    // Leaves swctest-big removed for the slots that follow.
    QCOMPARE(runTask("remove swctest-big").last().status(), QStringLiteral("success"));
}

void AptWorkerTest::pauseAndCancelAreRefusedWhileDpkgRuns()
{
    m_worker->send("install swctest-slowpost");
    QList<WorkerDatagram> seen = m_worker->until([](const WorkerDatagram &d) {
        // "Configuring" appears once dpkg runs the package's postinst, which then sleeps for four
        // seconds.
        return d.message().startsWith(QLatin1String("Configuring"));
    }, kAptTimeoutMs);
    QVERIFY2(!seen.isEmpty() && seen.last().message().startsWith("Configuring"), qPrintable(describe(seen)));
    m_worker->send("pause swctest-slowpost");
    m_worker->send("cancel swctest-slowpost");
    // The refusals are in-progress datagrams, so they do not end this wait; it ends only with the
    // install's final datagram.
    seen = m_worker->untilFinal({QStringLiteral("install"), QStringLiteral("pause"), QStringLiteral("cancel")},
                                kAptTimeoutMs);
    checkFraming(seen);
    QCOMPARE(seen.last().fields.mid(0, 3),
             (QStringList{QStringLiteral("install"), kSlowPostinst, QStringLiteral("success")}));
    QStringList refusals;
    for (const WorkerDatagram &d : seen) {
        if (d.message().contains(QLatin1String("refused"))) {
            // A refusal comes as an in-progress datagram of the running task, which still cannot
            // be paused or cancelled.
            QCOMPARE(d.status(), QStringLiteral("inprogress"));
            QCOMPARE(d.pausable(), QStringLiteral("no"));
            QCOMPARE(d.cancellable(), QStringLiteral("no"));
            refusals << d.message();
        }
    }
    // One refusal for each line, in the order they were sent, each naming the running command.
    QCOMPARE(refusals, (QStringList{QStringLiteral("pause refused: install"),
                                    QStringLiteral("cancel refused: install")}));
    QVERIFY(LocalAptRepo::isInstalled(kSlowPostinst));
    QCOMPARE(runTask("remove swctest-slowpost").last().status(), QStringLiteral("success"));
}

void AptWorkerTest::updateReportsPercentAsBytesOfHundred()
{
    // update takes no package, but the line still holds a space after the verb.
    const QList<WorkerDatagram> datagrams = runTask("update ");
    checkFraming(datagrams);
    for (const WorkerDatagram &d : datagrams) {
        QCOMPARE(d.command(), QStringLiteral("update"));
        QCOMPARE(d.key(), QString());
        if (!d.isFinal()) {
            // While running, field 4 is "100" and field 3 repeats field 6, so progress is given as
            // a share out of 100 in the byte fields.
            QCOMPARE(d.field(4), QStringLiteral("100"));
            QCOMPARE(d.field(3), d.field(6));
        }
    }
    // The repository serves the update, so it ends in success.
    QCOMPARE(datagrams.last().status(), QStringLiteral("success"));
}

void AptWorkerTest::addRepository_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("copiesInFile");   // of the valid source line

    // Rows run in order: once written, the line stays; refused lines are
    // never written.
    const QByteArray root = m_repo->rootPath().toUtf8();
    const QByteArray source = "add_repository deb file:" + root + " softcenter/";
    const QString written = m_repo->sourcePartsDir() + QStringLiteral("/swcenter-repository.list");
    // On success the message is the path of the list that was written.
    QTest::newRow("new line") << source << "success" << written << 1;
    // Sending the same line again succeeds but leaves a single copy in the list.
    QTest::newRow("same line again") << source << "success" << written << 1;
    // Bracketed options are refused even when the rest of the line would be accepted.
    QTest::newRow("trusted=yes")
        << QByteArray("add_repository deb [trusted=yes] file:" + root + " softcenter/") << "failed"
        << "repository options are not accepted" << 1;
    QTest::newRow("signed-by a user's key")
        << QByteArray("add_repository deb [signed-by=/tmp/key.gpg] http://127.0.0.1:9/ ./") << "failed"
        << "repository options are not accepted" << 1;
    // Only some schemes are accepted, and ftp is not one of them.
    QTest::newRow("ftp") << QByteArray("add_repository deb ftp://127.0.0.1/debian bookworm main") << "failed"
                         << "repository scheme not accepted" << 1;
    // A line that is not a source line fails, and the list keeps its single copy.
    QTest::newRow("not a source line") << QByteArray("add_repository rm -rf /tmp/x") << "failed"
                                       << "invalid repository line" << 1;
}

void AptWorkerTest::addRepository()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, finalStatus);
    QFETCH(int, copiesInFile);

    const QList<WorkerDatagram> datagrams = runTask(line);
    checkFraming(datagrams);
    // add_repository always has an empty key, whatever the line holds.
    QCOMPARE(datagrams.last().fields.mid(0, 3),
             (QStringList{QStringLiteral("add_repository"), QString(), finalStatus}));
    QTEST(datagrams.last().message(), "message");
    QFile list(m_repo->sourcePartsDir() + QStringLiteral("/swcenter-repository.list"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArray expectedLine = "deb file:" + m_repo->rootPath().toUtf8() + " softcenter/";
    // The list holds exactly copiesInFile copies of the line and nothing else.
    QCOMPARE(list.readAll(), QByteArray(expectedLine + '\n').repeated(copiesInFile));
}

void AptWorkerTest::malformedLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("expected");   // fields 0, 1, 2, 9

    QTest::newRow("unknown command") << QByteArray("frobnicate swctest-app")
                                     << QStringList{"frobnicate", "swctest-app", "failed", "unknown command"};
    QTest::newRow("no package") << QByteArray("install")
                                << QStringList{"install", "", "failed", "invalid package name"};
    QTest::newRow("option as package") << QByteArray("install -o APT::Get::Simulate=1")
                                       << QStringList{"install", "-o APT::Get::Simulate=1", "failed",
                                                      "invalid package name"};
    // ';' separates datagram fields, so the worker reports it in the key as ','.
    QTest::newRow("separator in name") << QByteArray("remove a;b")
                                       << QStringList{"remove", "a,b", "failed", "invalid package name"};
    // Bytes outside ASCII are compared through Latin-1, as next() decodes them.
    QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x01 \x02")
                                    << QStringList{QString::fromLatin1("\xff\xfe\x01"), "\x02", "failed",
                                                   "unknown command"};
    QTest::newRow("empty repository line") << QByteArray("add_repository")
                                           << QStringList{"add_repository", "", "failed", "invalid repository line"};
    // A pause with no task running fails at once.
    QTest::newRow("pause with nothing running") << QByteArray("pause swctest-app")
                                                << QStringList{"pause", "swctest-app", "failed", "nothing to pause"};
}

// Every row expects a single final reply, so one next() is enough, and the worker must still be
// running afterwards.
void AptWorkerTest::malformedLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, expected);

    m_worker->send(line);
    const WorkerDatagram d = m_worker->next(30000);
    QCOMPARE(d.fields.size(), 12);
    QCOMPARE((QStringList{d.field(0), d.field(1), d.field(2), d.field(9)}), expected);
    QVERIFY(m_worker->isRunning());
}

void AptWorkerTest::blankLinesAreIgnored()
{
    // Blank lines give no datagram, so the first one to arrive answers the third line.
    m_worker->send("");
    m_worker->send("   ");
    m_worker->send("install swctest-nosuch");
    const WorkerDatagram d = m_worker->next(30000);
    QCOMPARE(d.command(), QStringLiteral("install"));
    QCOMPARE(d.key(), QStringLiteral("swctest-nosuch"));
    // With an empty commands list, the wait ends at the first final datagram, which is the unknown
    // package failing.
    QCOMPARE(m_worker->untilFinal({}, kAptTimeoutMs).last().status(), QStringLiteral("failed"));
}

void AptWorkerTest::withoutRootRights_data()
{
    QTest::addColumn<QString>("elevation");
    QTest::addColumn<QString>("installMessage");
    // An empty SWC_WORKER_PKEXEC leaves the worker no way to gain root.
    QTest::newRow("no way to get root") << QString() << "apt needs root rights";
    // /bin/false always exits non-zero, which shows up as root rights not granted.
    QTest::newRow("root rights refused") << QStringLiteral("/bin/false") << "root rights were not granted";
    // A stand-in that starts the second copy without making it root: the
    // relay forwards the lines and that copy answers for itself.
    QTest::newRow("relay to a copy without root") << QStringLiteral("/usr/bin/env") << "apt needs root rights";
}

void AptWorkerTest::withoutRootRights()
{
    QFETCH(QString, elevation);
    QFETCH(QString, installMessage);

    // A copy of the worker that the unprivileged user can read and run,
    // in a folder that also holds a module named like a standard one: the
    // second copy runs as "/usr/bin/python3 -I" and never imports it.
    QTemporaryDir dir;
    // Others may read, write and enter the folder, so that uid 65534 can reach the script and the
    // planted module.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther
                                          | QFileDevice::ExeOther);
    const QString script = dir.filePath(QStringLiteral("apt-get-bash.py"));
    QVERIFY(QFile::copy(workerScript(), script));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
    // If this socket.py were ever imported, it would leave a ".ran" file beside itself and then
    // raise.
    QFile planted(dir.filePath(QStringLiteral("socket.py")));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("open(__file__ + '.ran', 'w').close()\nraise ImportError('planted')\n");
    planted.close();
    QFile::setPermissions(planted.fileName(), QFileDevice::ReadOwner | QFileDevice::ReadOther);

    const QString ownList = m_repo->sourcePartsDir() + QStringLiteral("/swcenter-repository.list");
    QFile::remove(ownList);
    QProcessEnvironment env = m_repo->environment();
    env.insert(QStringLiteral("SWC_WORKER_PKEXEC"), elevation);
    WorkerProcess worker;
    // setpriv drops to uid and gid 65534 with no supplementary groups. python3 -I runs isolated,
    // without the script's folder on sys.path, so the planted socket.py is not imported.
    QVERIFY(worker.start(script, env,
                         {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-I")}));
    worker.send("install swctest-app");
    QList<WorkerDatagram> seen = worker.untilFinal({}, 30000);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last().fields.mid(0, 3), (QStringList{"install", "swctest-app", "notAuthorized"}));
    QCOMPARE(seen.last().message(), installMessage);
    // Also the second copy, which pkexec would start without the caller's
    // environment, ends its reports in the token.
    QCOMPARE(seen.last().token, worker.token());
    QVERIFY(!QFile::exists(planted.fileName() + QStringLiteral(".ran")));
    // update and add_repository also end in notAuthorized, with the empty key each always has.
    const QList<QPair<QByteArray, QStringList>> cases = {
        {"update ", {"update", "", "notAuthorized"}},
        {"add_repository deb file:/x ./", {"add_repository", "", "notAuthorized"}},
    };
    for (const auto &c : cases) {
        worker.send(c.first);
        seen = worker.untilFinal({}, 30000);
        QVERIFY2(!seen.isEmpty(), c.first.constData());
        QCOMPARE(seen.last().fields.mid(0, 3), c.second);
    }
    // The unprivileged worker neither wrote the source list nor installed the package.
    QVERIFY(!QFile::exists(ownList));
    QVERIFY(!LocalAptRepo::isInstalled(kApp));
}

void AptWorkerTest::lockedAptIsReportedFailed()
{
    // Another package manager holds the dpkg frontend lock for a moment.
    QProcess holder;
    // The child takes an exclusive lockf on dpkg's frontend lock, prints "locked", and holds the
    // lock until its standard input closes.
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl, sys, time\n"
                                 "f = open('/var/lib/dpkg/lock-frontend', 'w')\n"
                                 "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                 "print('locked', flush=True)\n"
                                 "sys.stdin.read()\n")});
    QVERIFY(holder.waitForReadyRead(30000));
    // The worker starts only once the lock is held, so the lock cannot be taken after the worker
    // has looked.
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    QProcessEnvironment env = m_repo->environment();
    // With a lock timeout of 0, the worker reports the busy lock at once instead of waiting 120
    // seconds as the shared worker does.
    env.insert(QStringLiteral("SWC_WORKER_LOCK_TIMEOUT"), QStringLiteral("0"));
    WorkerProcess worker;
    QVERIFY(worker.start(workerScript(), env));
    worker.send("install swctest-app");
    const QList<WorkerDatagram> seen = worker.untilFinal({}, kAptTimeoutMs);
    // Closing stdin ends the holder's sys.stdin.read(), so the lock is let go before the checks.
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    // This worker has its own token, so it is passed in place of the shared one.
    checkFraming(seen, &worker);
    QCOMPARE(seen.last().status(), QStringLiteral("failed"));
    QCOMPARE(seen.last().message(), QStringLiteral("apt is locked by another process"));
    QVERIFY(!LocalAptRepo::isInstalled(kApp));
}

void AptWorkerTest::unreachableRepository()
{
    // No slot runs after this one, because the server stays stopped.
    m_repo->stopHttpServer();
    const QList<WorkerDatagram> install = runTask("install swctest-late");
    checkFraming(install);
    // The never-fetched package cannot be downloaded, which is reported as downloadFailed.
    QCOMPARE(install.last().status(), QStringLiteral("downloadFailed"));
    QVERIFY(!LocalAptRepo::isInstalled(kNeverFetched));
    const QList<WorkerDatagram> update = runTask("update ");
    checkFraming(update);
    // A failed index download has a status of its own, repoDownloadFailed.
    QCOMPARE(update.last().status(), QStringLiteral("repoDownloadFailed"));
}

void AptWorkerTest::removalsThatTakeKeptPackagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason");

    // A Protected package may not be removed.
    QTest::newRow("protected") << QByteArray("remove swctest-protected")
                               << "removal refused: it would remove swctest-protected (protected)";
    // Removing the runtime would take kProgram along, and the message names kProgram, not the
    // package in the line.
    QTest::newRow("the program's runtime")
        << QByteArray("remove swctest-runtime")
        << "removal refused: it would remove swctest-program (needed by the software center)";
    QTest::newRow("the program itself")
        << QByteArray("remove swctest-program")
        << "removal refused: it would remove swctest-program (needed by the software center)";
}

// Sent straight to the worker, a removal that would take a protected
// package or the program (here a stand-in that depends on the runtime)
// fails with the reason, and nothing is removed.
void AptWorkerTest::removalsThatTakeKeptPackagesAreRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);
    const QStringList kept{kProtected, kProgram, kRuntime};
    // The first row installs the three packages through apt-get; later rows find them still
    // installed, since every row is refused.
    if (!LocalAptRepo::isInstalled(kProtected) || !LocalAptRepo::isInstalled(kProgram)) {
        QString output;
        QVERIFY2(m_repo->runAptGet(QStringList{QStringLiteral("-y"), QStringLiteral("install")} + kept, &output),
                 qPrintable(output));
    }
    const QList<WorkerDatagram> datagrams = runTask(line);
    checkFraming(datagrams);
    QCOMPARE(datagrams.last().status(), QStringLiteral("failed"));
    QCOMPARE(datagrams.last().message(), reason);
    // No "Removing" message means dpkg never started removing anything.
    for (const WorkerDatagram &d : datagrams)
        QVERIFY2(!d.message().contains(QLatin1String("Removing")), qPrintable(describe(datagrams)));
    for (const QString &name : kept)
        QVERIFY2(LocalAptRepo::isInstalled(name), qPrintable(name));
}

void AptWorkerTest::installDirectly(const QStringList &names)
{
    QString output;
    QVERIFY2(m_repo->runAptGet(QStringList{QStringLiteral("-y"), QStringLiteral("install")} + names, &output),
             qPrintable(output));
}

// staysAbsent names a package that must not end up installed, and an empty string skips that
// check.
void AptWorkerTest::installLinesNeverRemoveWhatMustStay_data()
{
    QTest::addColumn<QStringList>("installedFirst");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("staysAbsent");

    // apt reads a last "-" as "remove" and a last "+" as "install" of the
    // name without it.
    QTest::newRow("trailing minus on a required package")
        << QStringList{kRequired} << QByteArray("install swctest-required-") << "invalid package name" << QString();
    QTest::newRow("trailing minus, upgrade")
        << QStringList{kRequired} << QByteArray("upgrade swctest-required-") << "invalid package name" << QString();
    QTest::newRow("trailing minus with an architecture")
        << QStringList{kRequired} << QByteArray("install swctest-required-:all") << "invalid package name"
        << QString();
    // The trailing "+" must not install swctest-app.
    QTest::newRow("trailing plus") << QStringList{kRequired} << QByteArray("install swctest-app+")
                                   << "invalid package name" << kApp;
    // Conflicts make apt remove the installed package.
    QTest::newRow("conflicts with a required package")
        << QStringList{kRequired} << QByteArray("install swctest-conflicts-kept")
        << "removal refused: it would remove swctest-required (required)" << kConflictsKept;
    // An ordinary package that a Conflicts would remove is named in the message but not removed
    // unless its removal is confirmed.
    QTest::newRow("conflicts with an ordinary package: named, not done")
        << QStringList{kApp} << QByteArray("install swctest-rival")
        << "removal not confirmed: it would remove swctest-app" << kRival;
}

// An install or upgrade line never removes anything: a name apt would read
// as a removal is refused, and an install that would remove packages (here
// through Conflicts) fails before dpkg runs, naming them.
void AptWorkerTest::installLinesNeverRemoveWhatMustStay()
{
    QFETCH(QStringList, installedFirst);
    QFETCH(QByteArray, line);
    QFETCH(QString, staysAbsent);
    // Each row first installs the packages at stake directly, whatever earlier rows left.
    installDirectly(installedFirst);

    const QList<WorkerDatagram> datagrams = runTask(line);
    checkFraming(datagrams);
    QCOMPARE(datagrams.last().status(), QStringLiteral("failed"));
    QTEST(datagrams.last().message(), "message");
    // Neither dpkg nor any removal started, so the refusal came before the run.
    for (const WorkerDatagram &d : datagrams) {
        QVERIFY2(!d.message().contains(QLatin1String("dpkg")) && !d.message().contains(QLatin1String("Removing")),
                 qPrintable(describe(datagrams)));
    }
    for (const QString &name : installedFirst)
        QVERIFY2(LocalAptRepo::isInstalled(name), qPrintable(name));
    if (!staysAbsent.isEmpty())
        QVERIFY2(!LocalAptRepo::isInstalled(staysAbsent), qPrintable(staysAbsent));
}

void AptWorkerTest::confirmedRemovals_data()
{
    QTest::addColumn<QStringList>("installedFirst");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("installedAfter");
    QTest::addColumn<QStringList>("absentAfter");

    // Confirming some other package does not cover swctest-app, so the install fails and names the
    // package apt would actually remove.
    QTest::newRow("another package confirmed: refused, naming the one at stake")
        << QStringList{kApp} << QByteArray("install swctest-rival remove=swctest-late") << "failed"
        << "removal not confirmed: it would remove swctest-app" << QStringList{kApp} << QStringList{kRival};
    // Even a confirmed removal of a required package is refused.
    QTest::newRow("a package that must stay, confirmed: still refused")
        << QStringList{kRequired} << QByteArray("install swctest-conflicts-kept remove=swctest-required") << "failed"
        << "removal refused: it would remove swctest-required (required)" << QStringList{kRequired}
        << QStringList{kConflictsKept};
    // An option among the comma-separated confirmed names makes the whole line invalid.
    QTest::newRow("an option among the confirmed names")
        << QStringList{kApp} << QByteArray("install swctest-rival remove=swctest-app,-o") << "failed"
        << "invalid package name" << QStringList{kApp} << QStringList{kRival};
    // A trailing "+" among the confirmed names is also invalid, so swctest-big must stay
    // uninstalled.
    QTest::newRow("a name apt reads as an install among the confirmed names")
        << QStringList{kApp} << QByteArray("install swctest-rival remove=swctest-app,swctest-big+") << "failed"
        << "invalid package name" << QStringList{kApp} << QStringList{kRival, kBig};
    // The only row that runs: swctest-rival is installed and the confirmed swctest-app removed,
    // with no message checked.
    QTest::newRow("confirmed: installed, and the confirmed package removed")
        << QStringList{kApp} << QByteArray("install swctest-rival remove=swctest-app") << "success" << QString()
        << QStringList{kRival} << QStringList{kApp};
}

// An install line that names the removals the user confirmed removes those
// and no other; a package that must stay is never removed.
void AptWorkerTest::confirmedRemovals()
{
    QFETCH(QStringList, installedFirst);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, installedAfter);
    QFETCH(QStringList, absentAfter);
    installDirectly(installedFirst);

    const QList<WorkerDatagram> datagrams = runTask(line);
    checkFraming(datagrams);
    // The key is the second word only; for "install swctest-rival remove=swctest-app" it is
    // swctest-rival.
    QCOMPARE(datagrams.last().key(), QString::fromLatin1(line.split(' ').at(1)));
    QTEST(datagrams.last().status(), "status");
    QFETCH(QString, message);
    // An empty message column skips the check, which is used by the success row.
    if (!message.isEmpty())
        QCOMPARE(datagrams.last().message(), message);
    for (const QString &name : installedAfter)
        QVERIFY2(LocalAptRepo::isInstalled(name), qPrintable(name + "\n" + describe(datagrams)));
    for (const QString &name : absentAfter)
        QVERIFY2(!LocalAptRepo::isInstalled(name), qPrintable(name + "\n" + describe(datagrams)));
    // Back to the state the other cases expect.
    if (LocalAptRepo::isInstalled(kRival)) {
        QString output;
        // Purging swctest-rival restores the state the next rows expect, since a later
        // installDirectly of swctest-app would conflict with it.
        QVERIFY2(m_repo->runAptGet({QStringLiteral("-y"), QStringLiteral("purge"), kRival}, &output), qPrintable(output));
    }
}

void AptWorkerTest::theRunRemovesNoMoreThanConfirmed_data()
{
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<bool>("runs");

    // Allowing only swctest-late, which the run would not remove, makes the guard stop apt before
    // dpkg.
    QTest::newRow("the removal is not among the allowed: apt stops before dpkg") << "swctest-late" << false;
    QTest::newRow("the removal is allowed: the run goes on") << "swctest-app" << true;
}

// The guard the worker gives apt for a run with confirmed removals, with
// the real apt-get: whatever changed since the plan, a removal beyond the
// allowed ones stops the run before dpkg.
void AptWorkerTest::theRunRemovesNoMoreThanConfirmed()
{
    // The worker's own removal_guard_options is loaded from the script file and asked for apt
    // options that allow just the names in allowed, one option per output line.
    QFETCH(QString, allowed);
    QFETCH(bool, runs);
    installDirectly({kApp});
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import importlib.machinery, sys\n"
                                 "w = importlib.machinery.SourceFileLoader('w', sys.argv[1]).load_module()\n"
                                 "print('\\n'.join(w.removal_guard_options(sys.argv[2].split(','))))"),
                  workerScript(), allowed});
    QVERIFY(python.waitForFinished(30000));
    const QStringList options = QString::fromUtf8(python.readAllStandardOutput()).split(
        QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The guard comes as four options for apt.
    QCOMPARE(options.size(), 4);

    QString output;
    // A trailing "-" tells apt to remove swctest-app while installing swctest-rival, so the run
    // would remove exactly one package.
    const bool ran = m_repo->runAptGet(options + QStringList{QStringLiteral("-y"), QStringLiteral("install"), kRival,
                                                             kApp + QStringLiteral("-")},
                                       &output);
    QCOMPARE(ran, runs);
    // When the guard stops the run, swctest-app stays and swctest-rival is not installed; when the
    // run goes on, the two swap.
    QCOMPARE(LocalAptRepo::isInstalled(kApp), !runs);
    QCOMPARE(LocalAptRepo::isInstalled(kRival), runs);
    if (!runs)
        QVERIFY2(output.contains(QStringLiteral("removal not confirmed: the run would also remove swctest-app")),
                 qPrintable(output));
    if (LocalAptRepo::isInstalled(kRival))
        QVERIFY2(m_repo->runAptGet({QStringLiteral("-y"), QStringLiteral("purge"), kRival}, &output), qPrintable(output));
    // Leaves swctest-app installed, as it was at the start of the row.
    installDirectly({kApp});
}

// The list beside the worker names the program's package; no variable adds
// it. A removal that would take it is refused.
void AptWorkerTest::theProgramListAloneKeepsItsPackages()
{
    // The runtime comes in as a dependency, so its removal would take kProgram along.
    installDirectly({kProgram});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("apt-get-bash.py"));
    QVERIFY(QFile::copy(workerScript(), script));
    // The list is read from data/program-packages.list beside the copied script, and its "#" line
    // is a comment.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
    QFile list(dir.filePath(QStringLiteral("data/program-packages.list")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("# the program's stand-in\n" + kProgram.toLatin1() + "\n");
    list.close();
    QProcessEnvironment env = m_repo->environment();
    // Without SWC_PROGRAM_PACKAGES, only the list can mark kProgram as one that must stay.
    env.remove(QStringLiteral("SWC_PROGRAM_PACKAGES"));
    WorkerProcess worker;
    QVERIFY(worker.start(script, env));
    worker.send("remove " + kRuntime.toLatin1());
    const QList<WorkerDatagram> seen = worker.untilFinal({}, kAptTimeoutMs);
    checkFraming(seen, &worker);
    QCOMPARE(seen.last().status(), QStringLiteral("failed"));
    QCOMPARE(seen.last().message(),
             QStringLiteral("removal refused: it would remove swctest-program (needed by the software center)"));
    QVERIFY(LocalAptRepo::isInstalled(kProgram));
    QVERIFY(LocalAptRepo::isInstalled(kRuntime));
}

// The archive folder is a small file system: an install whose download does
// not fit is refused before anything is fetched or unpacked.
void AptWorkerTest::aDownloadThatDoesNotFitIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString archives = dir.filePath(QStringLiteral("archives"));
    QVERIFY(QDir().mkpath(archives));
    // A 1 MiB tmpfs is smaller than the 3 MiB payload of swctest-big.
    QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                               {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                QStringLiteral("size=1m"), QStringLiteral("swctest-archives"), archives}),
             0);
    // The destructor unmounts the tmpfs on every way out, including a failed QVERIFY that returns
    // early.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{archives};
    // apt downloads into archives/partial, which must exist on the new file system.
    QVERIFY(QDir().mkpath(archives + QStringLiteral("/partial")));
    // The repository's configuration with the small archive folder.
    QFile base(m_repo->aptConfigPath());
    QVERIFY(base.open(QIODevice::ReadOnly));
    const QString config = dir.filePath(QStringLiteral("apt.conf"));
    QFile own(config);
    QVERIFY(own.open(QIODevice::WriteOnly));
    // The repository's own settings are copied, then the archive folder is set to the small tmpfs.
    own.write(base.readAll() + "Dir::Cache::archives \"" + archives.toUtf8() + "/\";\n");
    own.close();

    QProcessEnvironment env = m_repo->environment();
    env.insert(QStringLiteral("APT_CONFIG"), config);
    WorkerProcess worker;
    QVERIFY(worker.start(workerScript(), env));
    worker.send("install " + kBig.toLatin1());
    const QList<WorkerDatagram> seen = worker.untilFinal({}, kAptTimeoutMs);
    checkFraming(seen, &worker);
    QCOMPARE(seen.last().status(), QStringLiteral("failed"));
    // Both figures are whole numbers of bytes in the message.
    const QRegularExpression shape(QStringLiteral("^not enough disk space: need (\\d+), free (\\d+)$"));
    const QRegularExpressionMatch match = shape.match(seen.last().message());
    QVERIFY2(match.hasMatch(), qPrintable(seen.last().message()));
    const qint64 debSize = QFileInfo(m_repo->debPath(kBig, QStringLiteral("1.0"))).size();
    // apt's figure is rounded to three or four digits.
    QVERIFY2(qAbs(match.captured(1).toLongLong() - debSize) < debSize / 100, qPrintable(seen.last().message()));
    // The free space cannot exceed the tmpfs size of 1 MiB.
    QVERIFY2(match.captured(2).toLongLong() <= 1024 * 1024, qPrintable(seen.last().message()));
    // No datagram reports a downloaded byte, so the refusal came before any fetch.
    for (const WorkerDatagram &d : seen)
        QVERIFY2(d.field(10).isEmpty() || d.field(10) == QLatin1String("0"), qPrintable(describe(seen)));
    QVERIFY(!LocalAptRepo::isInstalled(kBig));
    QVERIFY(QDir(archives + QStringLiteral("/partial")).entryList(QDir::Files).isEmpty());
}

// Runs the tests from a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(AptWorkerTest)
#include "tst_AptWorker.moc"
