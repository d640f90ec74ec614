/*
 * Tests check.sh, which prints the process id of another swcenter started from the same program
 * directory, or 0 when there is none. Each test builds a temporary program directory holding a
 * copy of check.sh and, named swcenter, a copy of a system binary, sleep or sh. A running instance
 * is then just that binary started under that name. Processes a test starts go into m_processes
 * and are killed in cleanup(), so none outlives its test.
 */
#include "ScriptRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// check.sh must report another running swcenter of the same program
// directory, and never its caller or an instance of another directory.
class CheckScriptTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noProgramFilePrintsZero();
    void noInstancePrintsZero();
    void reportsRunningInstance();
    void reportsInstanceWhenCalledThroughLinkedFolder();
    void ignoresItsCaller();
    void reportsOtherInstanceBesideItsCaller();
    void ignoresInstanceOfAnotherProgramDirectory();

private:
    // A program directory whose "swcenter" is a copy of the given binary.
    std::unique_ptr<QTemporaryDir> makeProgramDir(const QString &binary);
    // Starts dir/swcenter as a long sleeper; the process is killed in cleanup().
    qint64 startSleeper(const QString &dir);
    QString check(const QString &dir);

    // The processes the current test started. init() empties the list, and cleanup() kills and
    // reaps each one before emptying it.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void CheckScriptTest::init()
{
    m_processes.clear();
}

void CheckScriptTest::cleanup()
{
    for (auto &process : m_processes) {
        process->kill();
        process->waitForFinished();
    }
    m_processes.clear();
}

std::unique_ptr<QTemporaryDir> CheckScriptTest::makeProgramDir(const QString &binary)
{
    auto dir = std::make_unique<QTemporaryDir>();
    // Returns null if the temporary folder or either copy fails. An empty binary leaves swcenter
    // absent, which is the case with no program file.
    if (!dir->isValid() || !copyScript(QStringLiteral("check.sh"), dir->path()))
        return nullptr;
    if (!binary.isEmpty() && !QFile::copy(binary, dir->filePath(QStringLiteral("swcenter"))))
        return nullptr;
    return dir;
}

qint64 CheckScriptTest::startSleeper(const QString &dir)
{
    auto process = std::make_unique<QProcess>();
    // The argument makes sleep run for 300 seconds, long past any check.
    process->start(dir + QStringLiteral("/swcenter"), {QStringLiteral("300")});
    if (!process->waitForStarted())
        return 0;
    const qint64 pid = process->processId();
    m_processes.push_back(std::move(process));
    return pid;
}

QString CheckScriptTest::check(const QString &dir)
{
    const ScriptResult result = runScript(dir + QStringLiteral("/check.sh"), {});
    // A timeout or a non-zero exit becomes a "failed: " text carrying stderr, so a failing
    // comparison shows the script's error instead of a wrong number.
    if (!result.finished || result.exitCode != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(result.err);
    // trimmed() drops the trailing newline, so the output compares equal to "0" or the pid.
    return QString::fromLocal8Bit(result.out).trimmed();
}

void CheckScriptTest::noProgramFilePrintsZero()
{
    auto dir = makeProgramDir(QString());
    QVERIFY(dir);
    QCOMPARE(check(dir->path()), QStringLiteral("0"));
}

void CheckScriptTest::noInstancePrintsZero()
{
    auto dir = makeProgramDir(QStringLiteral("/bin/sleep"));
    QVERIFY(dir);
    QCOMPARE(check(dir->path()), QStringLiteral("0"));
}

void CheckScriptTest::reportsRunningInstance()
{
    auto dir = makeProgramDir(QStringLiteral("/bin/sleep"));
    QVERIFY(dir);
    const qint64 pid = startSleeper(dir->path());
    QVERIFY(pid > 0);
    QCOMPARE(check(dir->path()), QString::number(pid));
}

void CheckScriptTest::reportsInstanceWhenCalledThroughLinkedFolder()
{
    auto dir = makeProgramDir(QStringLiteral("/bin/sleep"));
    QVERIFY(dir);
    QTemporaryDir other;
    const QString link = other.filePath(QStringLiteral("linked program dir"));
    // check.sh is run through a symbolic link to the same folder and must still match the instance
    // started by the real path.
    QVERIFY(QFile::link(dir->path(), link));
    const qint64 pid = startSleeper(dir->path());
    QVERIFY(pid > 0);
    QCOMPARE(check(link), QString::number(pid));
}

// The new instance runs check.sh itself: here the caller is a shell that
// is this directory's "swcenter".
void CheckScriptTest::ignoresItsCaller()
{
    // The caller here is a shell named swcenter; "$0" receives the directory given after the -c
    // text. The trailing ": " keeps check.sh from being the shell's last command, so the shell is
    // not replaced by it and the caller is still running while the script looks.
    auto dir = makeProgramDir(QStringLiteral("/bin/sh"));
    QVERIFY(dir);
    const ScriptResult result = runScript(dir->filePath(QStringLiteral("swcenter")),
                                          {QStringLiteral("-c"), QStringLiteral("\"$0\"/check.sh; :"),
                                           dir->path()});
    QVERIFY(result.finished);
    QCOMPARE(result.out.trimmed(), QByteArray("0"));
}

void CheckScriptTest::reportsOtherInstanceBesideItsCaller()
{
    auto dir = makeProgramDir(QStringLiteral("/bin/sh"));
    QVERIFY(dir);
    // A second swcenter shell that blocks in read, since its stdin pipe stays open. It keeps
    // running beside the caller until cleanup() kills it.
    auto process = std::make_unique<QProcess>();
    process->start(dir->filePath(QStringLiteral("swcenter")),
                   {QStringLiteral("-c"), QStringLiteral("read line")});
    QVERIFY(process->waitForStarted());
    const qint64 pid = process->processId();
    m_processes.push_back(std::move(process));

    const ScriptResult result = runScript(dir->filePath(QStringLiteral("swcenter")),
                                          {QStringLiteral("-c"), QStringLiteral("\"$0\"/check.sh; :"),
                                           dir->path()});
    QVERIFY(result.finished);
    // check.sh must name that shell's pid and not its caller's.
    QCOMPARE(result.out.trimmed(), QByteArray::number(pid));
}

void CheckScriptTest::ignoresInstanceOfAnotherProgramDirectory()
{
    auto mine = makeProgramDir(QStringLiteral("/bin/sleep"));
    auto other = makeProgramDir(QStringLiteral("/bin/sleep"));
    QVERIFY(mine && other);
    QVERIFY(startSleeper(other->path()) > 0);
    // Only the other directory has a running instance. Mine must report 0, while other reports a
    // pid, which shows the sleeper is visible at all.
    QCOMPARE(check(mine->path()), QStringLiteral("0"));
    QVERIFY(check(other->path()) != QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(CheckScriptTest)
#include "tst_checkscript.moc"
