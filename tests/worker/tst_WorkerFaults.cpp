// The faults a package worker meets on real desktops, one row each, with
// the real worker, real apt-get and dpkg and a local repository: another
// program holding the dpkg lock, a package left unpacked, a failing
// maintainer script, a download cut off, a full archive folder and a
// worker killed while dpkg unpacks. Every row checks the final reports,
// dpkg's state afterwards and that a repair, where one is due, leaves
// "dpkg --audit" clean.
//
// With SWC_FAULTS_TABLE=FILE each row appends "fault<TAB>outcome<TAB>
// message<TAB>recovery ms<TAB>note" to FILE (bench/faults prints it).

#include "LocalAptRepo.h"
#include "WorkerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const int kAptTimeoutMs = 180000;
const QString kPlain = QStringLiteral("swcfault-plain");           // installs cleanly
const QString kNeedsDep = QStringLiteral("swcfault-needsdep");     // depends on kDep
const QString kDep = QStringLiteral("swcfault-dep");
const QString kPostinst = QStringLiteral("swcfault-postinst");     // postinst fails while a marker exists
const QString kCut = QStringLiteral("swcfault-cut");               // 2 MB, for a download cut off
const QString kBig = QStringLiteral("swcfault-big");               // 3 MB, larger than the small archive folder
const QString kSlowUnpack = QStringLiteral("swcfault-slowunpack"); // preinst sleeps while a marker exists
const QString kHolderName = QStringLiteral("swcfault-holder");     // the lock holder's program name
const QString kLockText = QStringLiteral("swcfault-locktext");     // postinst prints apt's lock error, exits 1
// apt's and dpkg's own lock errors, word for word, as a postinst that ran
// apt-get or dpkg itself prints them (the outer dpkg holds the lock).
const char kLockLines[] =
    "echo 'dpkg: error: dpkg frontend lock was locked by another process with pid 1' >&2\n"
    "echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)' >&2\n"
    "echo 'E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?' >&2\n";

QString workerScript()
{
    return QStringLiteral(SWC_SOURCE_DIR "/program/files/apt-get-bash.py");
}

// The datagrams for a failure message: the first two and the last five.
QString describe(const QList<WorkerDatagram> &datagrams)
{
    QStringList lines;
    for (int i = 0; i < datagrams.size(); ++i) {
        if (i == 2 && datagrams.size() > 7) {
            lines << QStringLiteral("(%1 more)").arg(datagrams.size() - 7);
            i = datagrams.size() - 5;
        }
        lines << datagrams.at(i).fields.join(QLatin1Char(';'));
    }
    return lines.join(QLatin1Char('\n'));
}

QList<WorkerDatagram> finals(const QList<WorkerDatagram> &datagrams)
{
    QList<WorkerDatagram> result;
    for (const WorkerDatagram &d : datagrams) {
        if (d.isFinal())
            result << d;
    }
    return result;
}

QString runText(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAll()).trimmed();
}

// What "dpkg --audit" still finds wrong (empty: nothing).
QString dpkgAudit()
{
    QStringList lines = runText(QStringLiteral("dpkg"), {QStringLiteral("--audit")}).split(QLatin1Char('\n'));
    // dpkg adds a note when another process holds its lock at that moment.
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QLatin1String("Another process has locked"))
            || line.startsWith(QLatin1String("modifying it, some of")) || line.trimmed().isEmpty();
    }), lines.end());
    return lines.join(QLatin1Char('\n'));
}

// dpkg's three-letter state of a package ("ii ", "iU ", "iHR"; "" unknown).
QString dpkgState(const QString &name)
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f"),
                                               QStringLiteral("${db:Status-Abbrev}"), QStringLiteral("--"), name});
    query.waitForFinished(30000);
    return query.exitCode() == 0 ? QString::fromLatin1(query.readAllStandardOutput()) : QString();
}

bool isPresent(const QString &name)
{
    const QString state = dpkgState(name);
    return !state.isEmpty() && !state.startsWith(QLatin1String("un")) && !state.startsWith(QLatin1String("pn"));
}

// CPU seconds (user + system) the process has used so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Pids of the processes whose command line holds text, and of all their
// descendants: apt-get runs dpkg in a session of its own, so ending the
// worker alone leaves them running.
QList<qint64> processTree(const QString &text)
{
    QMultiHash<qint64, qint64> children;
    QList<qint64> roots;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray statText = stat.readAll();
        const qint64 parent = statText.mid(statText.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        children.insert(parent, pid);
        // Arguments end in zero bytes, where QString would stop reading.
        if (QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).contains(text))
            roots << pid;
    }
    QList<qint64> tree = roots;
    for (int i = 0; i < tree.size(); ++i) {
        for (qint64 child : children.values(tree.at(i))) {
            if (!tree.contains(child))
                tree << child;
        }
    }
    return tree;
}

// The apt-get and dpkg runs among the worker's children: apt-get started
// with a status descriptor (not the pass before it, "--print-uris", which
// takes no lock) and dpkg (not dpkg-query).
QStringList taskRunsOf(qint64 workerPid)
{
    QStringList runs;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!numeric || !stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray statText = stat.readAll();
        if (statText.mid(statText.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() != workerPid)
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        const QByteArray program = args.value(0).mid(args.value(0).lastIndexOf('/') + 1);
        const QString text = QString::fromLocal8Bit(args.join(' ')).trimmed();
        if ((program == "apt-get" && !args.contains("--print-uris")) || program == "dpkg")
            runs << text;
    }
    return runs;
}

// A program other than the worker that holds the dpkg frontend lock (an
// fcntl lock, as apt and dpkg take it) until release() or destruction.
class LockHolder
{
public:
    bool hold(const QString &path)
    {
        // Run under a name of its own, which the worker must report.
        m_program = m_dir.filePath(kHolderName);
        if (!QFile::link(QStringLiteral("/usr/bin/python3"), m_program))
            return false;
        m_process.start(m_program, {QStringLiteral("-c"),
                                    QStringLiteral("import fcntl, sys\n"
                                                   "f = open(sys.argv[1], 'a')\n"
                                                   "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                                   "print('locked', flush=True)\n"
                                                   "sys.stdin.read()\n"),
                                    path});
        return m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "locked";
    }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~LockHolder() { release(); }

private:
    QTemporaryDir m_dir;
    QString m_program;
    QProcess m_process;
};

// A small tmpfs mounted over a folder for as long as it lives.
class SmallFileSystem
{
public:
    bool mountOver(const QString &folder, const QByteArray &size)
    {
        if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, ("size=" + size).constData()) != 0)
            return false;
        m_folder = folder;
        return QDir(folder).mkpath(QStringLiteral("partial"));
    }
    ~SmallFileSystem()
    {
        if (!m_folder.isEmpty())
            ::umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
    }

private:
    QString m_folder;
};

} // namespace

class WorkerFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void heldLockIsWaitedFor();
    void cancelWhileWaitingForTheLock();
    void unpackedPackageNeedsRepair();
    void failingPostinstIsReportedWithItsOutput();
    void downloadCutOffMidFile();
    void fullArchiveFolder();
    void workerKilledDuringUnpack();
    void workerAloneKilledDuringUnpack();
    void serverReasonIsNoVerdict_data();
    void serverReasonIsNoVerdict();
    void postinstPrintingLockErrorsRunsOnce();

private:
    QList<WorkerDatagram> runTask(WorkerProcess &worker, const QByteArray &line, const QStringList &commands = {});
    QList<WorkerDatagram> runTask(const QByteArray &line, const QStringList &commands = {});
    void checkFraming(const QList<WorkerDatagram> &datagrams, const WorkerProcess &worker);
    // Repair, as the program offers it: success and a clean audit.
    void repairLeavesCleanAudit(qint64 *elapsedMs = nullptr);
    void record(const QString &fault, const QString &outcome, const QString &message, qint64 recoveryMs,
                const QString &note = QString());
    QString marker(const QString &name) const;
    // Lines the postinst of kLockText appended: how often dpkg ran it.
    int lockTextRuns() const;
    // Starts an install of kSlowUnpack in a worker of its own and kills
    // that worker with SIGKILL while the preinst runs; withDpkg: apt-get,
    // dpkg and the script too, as at a power loss.
    void killWorkerDuringUnpack(bool withDpkg, QString *killedAt);
    bool setMarker(const QString &name, bool present) const;

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<WorkerProcess> m_worker;
    QTemporaryDir m_markers;
    QProcessEnvironment m_env;
};

QString WorkerFaultsTest::marker(const QString &name) const
{
    return m_markers.filePath(name);
}

int WorkerFaultsTest::lockTextRuns() const
{
    QFile runs(marker(QStringLiteral("locktext.runs")));
    return runs.open(QIODevice::ReadOnly) ? runs.readAll().count('\n') : 0;
}

bool WorkerFaultsTest::setMarker(const QString &name, bool present) const
{
    QFile file(marker(name));
    if (!present)
        return !file.exists() || file.remove();
    return file.open(QIODevice::WriteOnly);
}

void WorkerFaultsTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("runs real dpkg and apt-get and mounts a file system: needs root");
    QVERIFY(m_markers.isValid());
    QFile::setPermissions(m_markers.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther);
    m_repo = std::make_unique<LocalAptRepo>();
    LocalAptRepo::Package needsDep{kNeedsDep};
    needsDep.depends = kDep;
    LocalAptRepo::Package postinst{kPostinst};
    postinst.postinstScript = QStringLiteral("echo 'postinst: the service cannot start'\n"
                                             "echo 'postinst: missing /etc/swcfault.conf' >&2\n"
                                             "if [ -e '%1' ]; then exit 1; fi").arg(marker(QStringLiteral("postinst")));
    LocalAptRepo::Package cut{kCut};
    cut.payloadBytes = 2 * 1024 * 1024;
    LocalAptRepo::Package big{kBig};
    big.payloadBytes = 3 * 1024 * 1024;
    LocalAptRepo::Package slowUnpack{kSlowUnpack};
    slowUnpack.preinstScript = QStringLiteral("while [ -e '%1' ]; do sleep 0.2; done").arg(marker(QStringLiteral("slow")));
    LocalAptRepo::Package lockText{kLockText};
    lockText.postinstScript = QStringLiteral("echo run >> '%1'\nif [ -e '%2' ]; then\n%3exit 1\nfi")
                                  .arg(marker(QStringLiteral("locktext.runs")), marker(QStringLiteral("locktext")),
                                       QLatin1String(kLockLines));
    for (const LocalAptRepo::Package &package : {LocalAptRepo::Package{kPlain}, needsDep, LocalAptRepo::Package{kDep},
                                                 postinst, cut, big, slowUnpack, lockText})
        QVERIFY2(m_repo->addPackage(package), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::SlowHttp, 4 * 1024 * 1024), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));

    // No time limit: the worker waits as long as a lock is held.
    m_env = m_repo->environment();
    m_env.remove(QStringLiteral("SWC_WORKER_LOCK_TIMEOUT"));
    m_worker = std::make_unique<WorkerProcess>();
    QVERIFY(m_worker->start(workerScript(), m_env, {QStringLiteral("/usr/bin/python3")}));
}

void WorkerFaultsTest::cleanup()
{
    // Every row starts from a clean dpkg: nothing of these packages left.
    setMarker(QStringLiteral("postinst"), false);
    setMarker(QStringLiteral("slow"), false);
    setMarker(QStringLiteral("locktext"), false);
    setMarker(QStringLiteral("locktext.runs"), false);
    m_repo->cutDownloadsAfter(0);
    m_repo->answerNotFoundWith({});
    const QStringList left = LocalAptRepo::installedTestPackages();
    if (!left.isEmpty())
        runText(QStringLiteral("dpkg"), QStringList{QStringLiteral("--force-remove-reinstreq"),
                                                    QStringLiteral("--force-depends"), QStringLiteral("--purge")}
                                            + left);
    QDir(m_repo->archivesDir()).removeRecursively();
    QDir().mkpath(m_repo->partialDir());
}

void WorkerFaultsTest::cleanupTestCase()
{
    m_worker.reset();
    m_repo.reset();   // purges every package it built
}

QList<WorkerDatagram> WorkerFaultsTest::runTask(WorkerProcess &worker, const QByteArray &line,
                                                const QStringList &commands)
{
    worker.send(line);
    const QList<WorkerDatagram> datagrams = worker.untilFinal(
        commands.isEmpty() ? QStringList{QString::fromLatin1(line.split(' ').first())} : commands, kAptTimeoutMs);
    // cacheBroken is always followed by "failed"; take that one too.
    if (!datagrams.isEmpty() && datagrams.last().status() == QLatin1String("cacheBroken"))
        return datagrams + worker.untilFinal(commands, 10000);
    return datagrams;
}

QList<WorkerDatagram> WorkerFaultsTest::runTask(const QByteArray &line, const QStringList &commands)
{
    return runTask(*m_worker, line, commands);
}

void WorkerFaultsTest::checkFraming(const QList<WorkerDatagram> &datagrams, const WorkerProcess &worker)
{
    QVERIFY2(!datagrams.isEmpty(), "no datagram");
    for (const WorkerDatagram &d : datagrams) {
        QCOMPARE(d.fields.size(), 12);
        QCOMPARE(d.token, worker.token());
    }
    QVERIFY2(datagrams.last().isFinal(), qPrintable(describe(datagrams)));
}

void WorkerFaultsTest::repairLeavesCleanAudit(qint64 *elapsedMs)
{
    QElapsedTimer timer;
    timer.start();
    const QList<WorkerDatagram> repair = runTask("repair ");
    checkFraming(repair, *m_worker);
    for (const WorkerDatagram &d : repair) {
        QCOMPARE(d.command(), QStringLiteral("repair"));
        QCOMPARE(d.key(), QString());
        if (!d.isFinal())
            QVERIFY2(d.pausable() == "no", qPrintable(describe(repair)));
    }
    QVERIFY2(repair.last().status() == QLatin1String("success"), qPrintable(describe(repair)));
    QCOMPARE(repair.last().field(6), QStringLiteral("100"));
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
}

void WorkerFaultsTest::record(const QString &fault, const QString &outcome, const QString &message,
                              qint64 recoveryMs, const QString &note)
{
    const QString path = qEnvironmentVariable("SWC_FAULTS_TABLE");
    if (path.isEmpty())
        return;
    QFile table(path);
    if (!table.open(QIODevice::Append))
        return;
    QString text = message;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    table.write(QStringList{fault, outcome, text, QString::number(recoveryMs), note}.join(QLatin1Char('\t')).toUtf8()
                + '\n');
}

// Another package manager holds the frontend lock for longer than the old
// 30 s limit: the task waits, says who it waits for at least every 5 s,
// costs no processor time worth the name, and goes on by itself.
void WorkerFaultsTest::heldLockIsWaitedFor()
{
    LockHolder holder;
    QVERIFY(holder.hold(QStringLiteral("/var/lib/dpkg/lock-frontend")));
    m_worker->send("install " + kPlain.toLatin1());
    QElapsedTimer held;
    held.start();
    const double cpuBefore = cpuSeconds(m_worker->pid());
    QList<WorkerDatagram> seen;
    QList<qint64> arrivals;
    // The worker itself waits: no apt-get or dpkg run is started while the
    // lock is held (apt's own wait of 3 s before it gives up on a lock
    // keeps such a run alive long enough to be seen here).
    QElapsedTimer silence;
    silence.start();
    while (held.elapsed() < 35000) {
        const QStringList runsWhileHeld = taskRunsOf(m_worker->pid());
        QVERIFY2(runsWhileHeld.isEmpty(), qPrintable(QStringLiteral("started while the lock is held: ")
                                                         + runsWhileHeld.join(QLatin1Char('\n'))));
        const WorkerDatagram d = m_worker->next(200);
        if (d.fields.isEmpty()) {
            QVERIFY2(silence.elapsed() < 8000, "no datagram for 8 s while waiting");
            continue;
        }
        silence.restart();
        seen << d;
        QVERIFY2(!d.isFinal(), qPrintable(describe(seen)));
        arrivals << held.elapsed();
    }
    const double cpuWhileWaiting = cpuSeconds(m_worker->pid()) - cpuBefore;
    const qint64 waitedMs = held.elapsed();
    QList<qint64> waiting;
    for (int i = 0; i < seen.size(); ++i) {
        if (seen.at(i).message().startsWith(QLatin1String("waiting for lock: "))) {
            QCOMPARE(seen.at(i).message(), QStringLiteral("waiting for lock: ") + kHolderName);
            QCOMPARE(seen.at(i).fields.mid(2, 7), (QStringList{QStringLiteral("inprogress"), QString(), QString(),
                                                               QString(), QStringLiteral("0"), QStringLiteral("no"),
                                                               QStringLiteral("yes")}));
            waiting << arrivals.at(i);
        }
    }
    QVERIFY2(waiting.size() >= 7, qPrintable(describe(seen)));
    QVERIFY2(waiting.first() < 5000, qPrintable(QString::number(waiting.first())));
    qint64 longestGap = waiting.first();
    for (int i = 1; i < waiting.size(); ++i)
        longestGap = qMax(longestGap, waiting.at(i) - waiting.at(i - 1));
    longestGap = qMax(longestGap, waitedMs - waiting.last());
    QVERIFY2(longestGap <= 5000, qPrintable(QString::number(longestGap)));
    // A busy loop would take a whole core; polling takes next to nothing.
    QVERIFY2(cpuWhileWaiting < 0.1 * waitedMs / 1000.0, qPrintable(QString::number(cpuWhileWaiting)));
    QVERIFY(!isPresent(kPlain));

    holder.release();
    QElapsedTimer recovery;
    recovery.start();
    const QList<WorkerDatagram> rest = m_worker->untilFinal({QStringLiteral("install")}, kAptTimeoutMs);
    checkFraming(rest, *m_worker);
    QVERIFY2(rest.last().status() == QLatin1String("success"), qPrintable(describe(rest)));
    const qint64 recoveryMs = recovery.elapsed();
    QVERIFY(LocalAptRepo::isInstalled(kPlain));
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
    record(QStringLiteral("held lock (35 s)"), QStringLiteral("waited, then success"), seen.last().message(),
           recoveryMs,
           QStringLiteral("%1 waiting reports, longest gap %2 ms; worker CPU %3 s in %4 s (%5 %)")
               .arg(waiting.size()).arg(longestGap).arg(cpuWhileWaiting, 0, 'f', 2).arg(waitedMs / 1000.0, 0, 'f', 1)
               .arg(100.0 * cpuWhileWaiting / (waitedMs / 1000.0), 0, 'f', 2));
}

void WorkerFaultsTest::cancelWhileWaitingForTheLock()
{
    LockHolder holder;
    QVERIFY(holder.hold(QStringLiteral("/var/lib/dpkg/lock-frontend")));
    m_worker->send("install " + kPlain.toLatin1());
    const QList<WorkerDatagram> waiting = m_worker->until([](const WorkerDatagram &d) {
        return d.message().startsWith(QLatin1String("waiting for lock: ")) || d.isFinal();
    }, 30000);
    QVERIFY2(!waiting.isEmpty() && !waiting.last().isFinal(), qPrintable(describe(waiting)));
    QElapsedTimer timer;
    timer.start();
    m_worker->send("cancel " + kPlain.toLatin1());
    const QList<WorkerDatagram> seen = m_worker->untilFinal({QStringLiteral("cancel"), QStringLiteral("install")},
                                                            30000);
    const qint64 answeredMs = timer.elapsed();
    checkFraming(seen, *m_worker);
    QCOMPARE(seen.last().fields.mid(0, 3), (QStringList{QStringLiteral("cancel"), kPlain, QStringLiteral("cancel")}));
    QVERIFY2(answeredMs < 5000, qPrintable(QString::number(answeredMs)));
    // Nothing else follows for the cancelled install, and nothing changed.
    holder.release();
    const WorkerDatagram late = m_worker->next(3000);
    QVERIFY2(late.fields.isEmpty(), qPrintable(late.fields.join(QLatin1Char(';'))));
    QVERIFY(!isPresent(kPlain));
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
    record(QStringLiteral("cancel while waiting for the lock"), QStringLiteral("cancel"), seen.last().message(),
           answeredMs, QStringLiteral("time is from cancel to its report; nothing installed"));
}

// A package unpacked by dpkg but not configured (its dependency missing):
// the next task says the system needs a repair; the repair installs the
// dependency and configures it; the task then succeeds.
void WorkerFaultsTest::unpackedPackageNeedsRepair()
{
    const QString unpack = runText(QStringLiteral("dpkg"), {QStringLiteral("--unpack"),
                                                            m_repo->debPath(kNeedsDep, QStringLiteral("1.0"))});
    QCOMPARE(dpkgState(kNeedsDep), QStringLiteral("iU "));
    QVERIFY2(dpkgAudit().contains(kNeedsDep), qPrintable(dpkgAudit()));

    const QList<WorkerDatagram> install = runTask("install " + kPlain.toLatin1());
    checkFraming(install, *m_worker);
    const QList<WorkerDatagram> ends = finals(install);
    QVERIFY2(ends.size() == 2, qPrintable(describe(install)));
    QCOMPARE(ends.at(0).status(), QStringLiteral("cacheBroken"));
    QCOMPARE(ends.at(1).status(), QStringLiteral("failed"));
    QVERIFY2(ends.at(0).message().startsWith(QLatin1String("needs repair: Unmet dependencies")),
             qPrintable(ends.at(0).message()));
    QCOMPARE(ends.at(1).message(), ends.at(0).message());
    QVERIFY(!isPresent(kPlain));

    qint64 repairMs = 0;
    repairLeavesCleanAudit(&repairMs);
    QVERIFY(LocalAptRepo::isInstalled(kNeedsDep));
    QVERIFY(LocalAptRepo::isInstalled(kDep));
    QElapsedTimer retry;
    retry.start();
    QCOMPARE(runTask("install " + kPlain.toLatin1()).last().status(), QStringLiteral("success"));
    QVERIFY(LocalAptRepo::isInstalled(kPlain));
    record(QStringLiteral("package unpacked, not configured"), QStringLiteral("cacheBroken+failed; repair success"),
           ends.at(0).message(), repairMs + retry.elapsed(), QStringLiteral("recovery = repair + the retried install"));
}

// A postinst that exits 1: the task fails with dpkg's lines and the
// script's own output; the package stays half-configured (a repair is
// due); a repair while the cause remains fails the same way; once the
// cause is gone, the retried install configures it.
void WorkerFaultsTest::failingPostinstIsReportedWithItsOutput()
{
    QVERIFY(setMarker(QStringLiteral("postinst"), true));
    const QList<WorkerDatagram> install = runTask("install " + kPostinst.toLatin1());
    checkFraming(install, *m_worker);
    const WorkerDatagram failed = install.last();
    QCOMPARE(failed.status(), QStringLiteral("failed"));
    const QString message = failed.message();
    QVERIFY2(message.startsWith(QLatin1String("maintainer script failed: dpkg: error processing package ")),
             qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("post-installation script subprocess returned error exit status 1")),
             qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("postinst: the service cannot start")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("postinst: missing /etc/swcfault.conf")), qPrintable(message));
    QVERIFY(message.size() <= int(qstrlen("maintainer script failed: ")) + 600);
    QCOMPARE(dpkgState(kPostinst), QStringLiteral("iF "));
    QVERIFY2(dpkgAudit().contains(kPostinst), qPrintable(dpkgAudit()));

    const QList<WorkerDatagram> stillFailing = runTask("repair ");
    checkFraming(stillFailing, *m_worker);
    QCOMPARE(stillFailing.last().status(), QStringLiteral("failed"));
    QVERIFY2(stillFailing.last().message().contains(QLatin1String("postinst: the service cannot start")),
             qPrintable(stillFailing.last().message()));
    QVERIFY2(dpkgAudit().contains(kPostinst), qPrintable(dpkgAudit()));

    QVERIFY(setMarker(QStringLiteral("postinst"), false));
    QElapsedTimer retry;
    retry.start();
    const QList<WorkerDatagram> again = runTask("install " + kPostinst.toLatin1());
    checkFraming(again, *m_worker);
    QVERIFY2(again.last().status() == QLatin1String("success"), qPrintable(describe(again)));
    const qint64 retryMs = retry.elapsed();
    QVERIFY(LocalAptRepo::isInstalled(kPostinst));
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
    repairLeavesCleanAudit();   // nothing left to mend: a repair is a no-op success
    record(QStringLiteral("postinst exits 1"), QStringLiteral("failed; repair failed while the cause stayed"),
           message, retryMs, QStringLiteral("recovery = the retried install once the cause is gone"));
}

// The network goes away in the middle of a package file: downloadFailed
// with apt's line, nothing of the package in dpkg, the part fetched kept;
// the retry continues from it.
void WorkerFaultsTest::downloadCutOffMidFile()
{
    const qint64 cutAt = 700 * 1024;
    QVERIFY(m_repo->cutDownloadsAfter(cutAt));
    const QList<WorkerDatagram> install = runTask("install " + kCut.toLatin1());
    checkFraming(install, *m_worker);
    const WorkerDatagram failed = install.last();
    QCOMPARE(failed.status(), QStringLiteral("downloadFailed"));
    QVERIFY2(failed.message().startsWith(QLatin1String("Failed to fetch ")), qPrintable(failed.message()));
    QVERIFY2(failed.message().contains(kCut), qPrintable(failed.message()));
    QVERIFY(!isPresent(kCut));
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
    const QStringList partial = QDir(m_repo->partialDir()).entryList({kCut + QStringLiteral("_*")}, QDir::Files);
    QCOMPARE(partial.size(), 1);
    const qint64 kept = QFileInfo(QDir(m_repo->partialDir()).filePath(partial.first())).size();
    QVERIFY2(kept > 0 && kept <= cutAt, qPrintable(QString::number(kept)));

    QVERIFY(m_repo->cutDownloadsAfter(0));
    QElapsedTimer retry;
    retry.start();
    const QList<WorkerDatagram> again = runTask("install " + kCut.toLatin1());
    checkFraming(again, *m_worker);
    QVERIFY2(again.last().status() == QLatin1String("success"), qPrintable(describe(again)));
    const qint64 retryMs = retry.elapsed();
    QVERIFY(LocalAptRepo::isInstalled(kCut));
    const QStringList requests = m_repo->httpRequests().filter(kCut + QStringLiteral("_1.0_all.deb"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).section(QLatin1Char(' '), 2).toLongLong(), kept);
    record(QStringLiteral("download cut mid-file"), QStringLiteral("downloadFailed; retry success"),
           failed.message(), retryMs, QStringLiteral("retry resumed at byte %1").arg(kept));
}

// The archive folder has no room for the package: the task fails before
// dpkg runs and nothing is half-installed.
void WorkerFaultsTest::fullArchiveFolder()
{
    QString message;
    qint64 retryMs = 0;
    {
        SmallFileSystem small;
        QVERIFY2(small.mountOver(m_repo->archivesDir(), "1m"), strerror(errno));
        const QList<WorkerDatagram> install = runTask("install " + kBig.toLatin1());
        checkFraming(install, *m_worker);
        const WorkerDatagram failed = install.last();
        QVERIFY2(failed.status() == QLatin1String("failed") || failed.status() == QLatin1String("downloadFailed"),
                 qPrintable(describe(install)));
        QVERIFY2(failed.message().contains(QLatin1String("space")), qPrintable(failed.message()));
        for (const WorkerDatagram &d : install)
            QVERIFY2(!d.message().startsWith(QLatin1String("Unpacking")), qPrintable(describe(install)));
        QVERIFY(!isPresent(kBig));
        QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
        message = failed.message();
    }
    QVERIFY(QDir().mkpath(m_repo->partialDir()));
    QElapsedTimer retry;
    retry.start();
    QCOMPARE(runTask("install " + kBig.toLatin1()).last().status(), QStringLiteral("success"));
    retryMs = retry.elapsed();
    record(QStringLiteral("archive folder full (1 MB tmpfs)"), QStringLiteral("failed; retry with room success"),
           message, retryMs, QStringLiteral("recovery = the retried install after unmounting"));
}

// The worker and everything below it (apt-get, dpkg, the preinst) are
// killed while dpkg unpacks (the preinst runs), as at a power loss: the next task says a
// repair is due, and the repair brings dpkg back to a clean audit.
void WorkerFaultsTest::killWorkerDuringUnpack(bool withDpkg, QString *killedAt)
{
    QVERIFY(setMarker(QStringLiteral("slow"), true));
    WorkerProcess doomed;
    QVERIFY(doomed.start(workerScript(), m_env, {QStringLiteral("/usr/bin/python3")}));
    doomed.send("install " + kSlowUnpack.toLatin1());
    const QList<WorkerDatagram> seen = doomed.until([](const WorkerDatagram &d) {
        return d.message().startsWith(QLatin1String("Unpacking")) || d.isFinal();
    }, kAptTimeoutMs);
    QVERIFY2(!seen.isEmpty() && seen.last().message().startsWith(QLatin1String("Unpacking")),
             qPrintable(describe(seen)));
    *killedAt = seen.last().message();
    QThread::msleep(1000);   // the preinst is running now
    const QList<qint64> tree = processTree(kSlowUnpack);
    QVERIFY(!tree.isEmpty());
    doomed.kill();
    if (withDpkg) {
        for (qint64 pid : tree)
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(processTree(kSlowUnpack).isEmpty(), 10000);
    }
}

void WorkerFaultsTest::workerKilledDuringUnpack()
{
    QString killedAt;
    killWorkerDuringUnpack(true, &killedAt);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!LocalAptRepo::isInstalled(kSlowUnpack));
    QVERIFY2(!dpkgAudit().isEmpty(), "the kill left nothing to mend");
    setMarker(QStringLiteral("slow"), false);

    const QList<WorkerDatagram> install = runTask("install " + kPlain.toLatin1());
    checkFraming(install, *m_worker);
    const QList<WorkerDatagram> ends = finals(install);
    QVERIFY2(ends.size() == 2, qPrintable(describe(install)));
    QCOMPARE(ends.at(0).status(), QStringLiteral("cacheBroken"));
    QVERIFY2(ends.at(0).message().startsWith(QLatin1String("needs repair: dpkg was interrupted")),
             qPrintable(ends.at(0).message()));
    QCOMPARE(ends.at(1).status(), QStringLiteral("failed"));

    qint64 repairMs = 0;
    repairLeavesCleanAudit(&repairMs);
    QVERIFY(LocalAptRepo::isInstalled(kSlowUnpack));
    QCOMPARE(runTask("install " + kPlain.toLatin1()).last().status(), QStringLiteral("success"));
    record(QStringLiteral("worker killed during unpack"), QStringLiteral("cacheBroken+failed; repair success"),
           ends.at(0).message(), repairMs, QStringLiteral("killed at \"%1\"; recovery = the repair").arg(killedAt));
}

// Only the worker is killed: apt-get runs dpkg in a session of its own,
// so they carry on without it. The next task waits for their lock and
// then finds what they left.
void WorkerFaultsTest::workerAloneKilledDuringUnpack()
{
    QString killedAt;
    killWorkerDuringUnpack(false, &killedAt);
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer recovery;
    recovery.start();
    m_worker->send("install " + kPlain.toLatin1());
    // The orphans hold dpkg's lock while the preinst still waits.
    const QList<WorkerDatagram> waiting = m_worker->until([](const WorkerDatagram &d) {
        return d.message().startsWith(QLatin1String("waiting for lock: ")) || d.isFinal();
    }, 30000);
    QVERIFY2(!waiting.isEmpty() && waiting.last().message() == QLatin1String("waiting for lock: apt-get"),
             qPrintable(describe(waiting)));
    setMarker(QStringLiteral("slow"), false);
    const QList<WorkerDatagram> install = waiting + m_worker->untilFinal({QStringLiteral("install")}, kAptTimeoutMs);
    checkFraming(install, *m_worker);
    QVERIFY2(finals(install).size() == 1 && install.last().status() == QLatin1String("success"),
             qPrintable(describe(install)));
    const qint64 recoveryMs = recovery.elapsed();
    // The orphaned dpkg finished its package: nothing to repair.
    QCOMPARE(dpkgState(kSlowUnpack), QStringLiteral("ii "));
    QVERIFY(LocalAptRepo::isInstalled(kPlain));
    QVERIFY2(dpkgAudit().isEmpty(), qPrintable(dpkgAudit()));
    record(QStringLiteral("worker alone killed during unpack"), QStringLiteral("waited for the orphaned apt-get; success"),
           waiting.last().message(), recoveryMs,
           QStringLiteral("killed at \"%1\"; apt-get and dpkg finish on their own; no repair due").arg(killedAt));
}

// A repository server whose 404 reason phrase holds apt's words for a
// held lock or a broken system (apt prints the phrase): the update fails
// as a download, after one apt-get run, and no repair is asked for.
void WorkerFaultsTest::serverReasonIsNoVerdict_data()
{
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("lock") << QByteArray("Could not get lock");
    QTest::newRow("interrupted")
        << QByteArray("dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem.");
}

void WorkerFaultsTest::serverReasonIsNoVerdict()
{
    QFETCH(QByteArray, reason);
    QVERIFY(m_repo->answerNotFoundWith(reason));
    // What one apt-get update asks of this server, and that apt prints the phrase.
    const int before = m_repo->httpRequests().size();
    QString output;
    QVERIFY(!m_repo->runAptGet({QStringLiteral("-q"), QStringLiteral("update")}, &output));
    QVERIFY2(output.contains(QString::fromLatin1(reason)), qPrintable(output));
    const int oneRun = m_repo->httpRequests().size() - before;
    QVERIFY(oneRun > 0);

    QElapsedTimer timer;
    timer.start();
    m_worker->send("update ");
    const QList<WorkerDatagram> update = m_worker->untilFinal({QStringLiteral("update")}, 60000);
    const qint64 elapsedMs = timer.elapsed();
    const int byWorker = m_repo->httpRequests().size() - before - oneRun;
    QVERIFY(m_repo->answerNotFoundWith({}));
    checkFraming(update, *m_worker);
    QVERIFY2(update.last().status() == QLatin1String("repoDownloadFailed")
                 || update.last().status() == QLatin1String("failed"),
             qPrintable(describe(update)));
    QCOMPARE(finals(update).size(), 1);
    for (const WorkerDatagram &d : update) {
        QVERIFY2(d.status() != QLatin1String("cacheBroken") && !d.message().startsWith(QLatin1String("needs repair")),
                 qPrintable(describe(update)));
    }
    // One apt-get update, not one more.
    QVERIFY2(byWorker <= oneRun, qPrintable(QStringLiteral("%1 requests, one run makes %2").arg(byWorker).arg(oneRun)));
    QVERIFY2(elapsedMs < 30000, qPrintable(QString::number(elapsedMs)));
    // Nothing follows.
    const WorkerDatagram late = m_worker->next(2000);
    QVERIFY2(late.fields.isEmpty(), qPrintable(late.fields.join(QLatin1Char(';'))));
    record(QStringLiteral("404 reason \"%1\"").arg(QString::fromLatin1(reason.left(24))), update.last().status(),
           update.last().message(), elapsedMs,
           QStringLiteral("%1 requests by the worker; one apt-get update makes %2").arg(byWorker).arg(oneRun));
}

// A postinst that prints apt's and dpkg's own lock errors and fails (as one
// that calls apt-get does): the task fails with the script's words after
// one postinst run, a repair runs it once per dpkg run, and a worker whose
// input closes while dpkg runs ends within seconds.
void WorkerFaultsTest::postinstPrintingLockErrorsRunsOnce()
{
    QVERIFY(setMarker(QStringLiteral("locktext"), true));
    QElapsedTimer timer;
    timer.start();
    m_worker->send("install " + kLockText.toLatin1());
    const QList<WorkerDatagram> install = m_worker->untilFinal({QStringLiteral("install")}, 90000);
    const qint64 installMs = timer.elapsed();
    checkFraming(install, *m_worker);
    QCOMPARE(finals(install).size(), 1);
    const WorkerDatagram failed = install.last();
    QCOMPARE(failed.status(), QStringLiteral("failed"));
    QVERIFY2(failed.message().startsWith(QLatin1String("maintainer script failed: ")), qPrintable(failed.message()));
    QVERIFY2(failed.message().contains(QLatin1String("Could not get lock")), qPrintable(failed.message()));
    QCOMPARE(lockTextRuns(), 1);
    QCOMPARE(dpkgState(kLockText), QStringLiteral("iF "));
    // No second run follows the final report.
    const WorkerDatagram late = m_worker->next(3000);
    QVERIFY2(late.fields.isEmpty(), qPrintable(late.fields.join(QLatin1Char(';'))));
    QCOMPARE(lockTextRuns(), 1);

    // dpkg --configure -a, then apt-get -f install: one postinst run each.
    m_worker->send("repair ");
    const QList<WorkerDatagram> repaired = m_worker->untilFinal({QStringLiteral("repair")}, 90000);
    checkFraming(repaired, *m_worker);
    QCOMPARE(repaired.last().status(), QStringLiteral("failed"));
    QVERIFY2(repaired.last().message().contains(QLatin1String("Could not get lock")),
             qPrintable(repaired.last().message()));
    QCOMPARE(lockTextRuns(), 3);

    // The program goes away while dpkg configures the package again.
    WorkerProcess doomed;
    QVERIFY(doomed.start(workerScript(), m_env, {QStringLiteral("/usr/bin/python3")}));
    doomed.send("install " + kLockText.toLatin1());
    const QList<WorkerDatagram> toDpkg = doomed.until([](const WorkerDatagram &d) {
        // dpkg's phase: neither pausable nor a wait for a lock
        return (!d.isFinal() && d.pausable() == QLatin1String("no") && !d.message().isEmpty()
                && !d.message().startsWith(QLatin1String("waiting for lock")))
            || d.isFinal();
    }, 90000);
    QVERIFY2(!toDpkg.isEmpty(), "no datagram from the second worker");
    QElapsedTimer closing;
    closing.start();
    doomed.closeInput();
    QVERIFY2(doomed.waitForExit(20000), qPrintable(QStringLiteral("still running after %1 ms, %2 postinst runs")
                                                       .arg(closing.elapsed()).arg(lockTextRuns())));
    const qint64 exitMs = closing.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(processTree(kLockText).isEmpty(), 20000);
    QCOMPARE(lockTextRuns(), 4);
    record(QStringLiteral("postinst prints apt's lock error"), QStringLiteral("failed once; worker ends on closed input"),
           failed.message(), installMs,
           QStringLiteral("postinst runs: install 1, repair 2, closed input 1; ended %1 ms after its input closed").arg(exitMs));
}

QTEST_GUILESS_MAIN(WorkerFaultsTest)
#include "tst_WorkerFaults.moc"
