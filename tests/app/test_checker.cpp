// The single-instance check reads the pid that check.sh prints.
#include "TempProgramDir.h"

#include "app/Checker.h"
#include "base/Globals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>

class TestChecker final : public QObject
{
    Q_OBJECT

private slots:
    void readsTheScriptsAnswer_data();
    void readsTheScriptsAnswer();
    void missingScriptMeansNoInstance();
    void hangingScriptIsGivenUpAfterItsTimeLimit();

private:
    void writeScript(const TempProgramDir &dir, const QByteArray &body);
};

void TestChecker::writeScript(const TempProgramDir &dir, const QByteArray &body)
{
    // The shebang is put in front and a newline after, so body becomes the script's only command
    // line.
    QVERIFY(dir.writeFile(QStringLiteral("check.sh"), "#!/bin/sh\n" + body + "\n"));
    QFile::setPermissions(dir.filePath("check.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestChecker::readsTheScriptsAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected");
    QTest::newRow("pid") << QByteArray("echo 4242") << 4242;
    // Blanks around the number and trailing empty lines are ignored: "  77 \n\n" reads as 77.
    QTest::newRow("pid with blanks") << QByteArray("printf '  77 \\n\\n'") << 77;
    QTest::newRow("zero") << QByteArray("echo 0") << 0;
    QTest::newRow("nothing") << QByteArray("true") << 0;
    // Anything that is not exactly one number, such as a prefix or a second number, reads as 0,
    // and so does a script that fails.
    QTest::newRow("garbage") << QByteArray("echo 'pid: 12'") << 0;
    QTest::newRow("two numbers") << QByteArray("echo 12 13") << 0;
    // The two writes come 0.2 s apart and are joined into 1234, so the checker keeps reading until
    // the script ends instead of taking the first chunk it sees.
    QTest::newRow("in pieces") << QByteArray("printf 12; sleep 0.2; printf 34") << 1234;
    QTest::newRow("fails") << QByteArray("exit 3") << 0;
}

void TestChecker::readsTheScriptsAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    TempProgramDir dir(false);
    writeScript(dir, body);
    // Points the checker at the temporary directory that holds check.sh.
    setProgramDir(dir.path());
    Checker checker;
    QCOMPARE(checker.check(), expected);
}

void TestChecker::missingScriptMeansNoInstance()
{
    TempProgramDir dir(false);
    setProgramDir(dir.path());
    Checker checker;
    QCOMPARE(checker.check(), 0);
}

void TestChecker::hangingScriptIsGivenUpAfterItsTimeLimit()
{
    TempProgramDir dir(false);
    writeScript(dir, "echo $$ > \"${0%/*}/script.pid\"; echo 99; exec sleep 100");
    setProgramDir(dir.path());
    QElapsedTimer timer;
    timer.start();
    Checker checker;
    // What was read before the time limit counts.
    QCOMPARE(checker.check(), 99);
    // The limit is well under the 100 s sleep, so check() returned by giving up rather than by the
    // script ending.
    QVERIFY(timer.elapsed() < 60000);
    // The checker lives on with the program; the script it gave up on
    // must not.
    QFile pidFile(dir.filePath("script.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t scriptPid = pid_t(pidFile.readAll().trimmed().toLongLong());
    QVERIFY(scriptPid > 0);
    // Signal 0 only tests whether the process exists; -1 means the hanging script no longer exists
    // after check() returned.
    QCOMPARE(::kill(scriptPid, 0), -1);
}

QTEST_GUILESS_MAIN(TestChecker)
#include "test_checker.moc"
