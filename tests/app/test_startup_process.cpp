// Runs the real swcenter binary from a temporary program directory and
// checks how it ends.
#include "PrivateSystemBus.h"
#include "TempProgramDir.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QByteArray stderrText;
};

Outcome runProgram(const TempProgramDir &dir, const QStringList &arguments,
                   const QProcessEnvironment &environment, int timeoutMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(dir.programPath(), arguments);
    Outcome outcome;
    outcome.finished = process.waitForFinished(timeoutMs);
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished();
    }
    outcome.exitCode = process.exitCode();
    outcome.stderrText = process.readAllStandardError();
    return outcome;
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

bool hasVisibleWindow(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid)});
    search.waitForFinished(5000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

}

class TestStartupProcess final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingDatabaseFolderEndsWithStatusOne();
    void missingSettingsFileEndsWithStatusZero();
    void noSystemBusEndsWithStatusOne();
    void secondInstanceRaisesTheFirstAndExits();
    void raiseRequestDuringStartupIsKeptForTheWindow();

private:
    PrivateSystemBus m_bus;
};

void TestStartupProcess::initTestCase()
{
    QVERIFY(m_bus.start());
}

void TestStartupProcess::missingDatabaseFolderEndsWithStatusOne()
{
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    // The settings file lives in data/ as well: a window built despite the
    // failed database would end with status 0 instead.
    QVERIFY(QDir(dir.filePath("data")).removeRecursively());
    const Outcome outcome = runProgram(dir, {}, offscreenEnvironment());
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY(outcome.stderrText.contains("Cannot open database"));
}

void TestStartupProcess::missingSettingsFileEndsWithStatusZero()
{
    TempProgramDir dir;
    QVERIFY(dir.removeFile(QStringLiteral("data/config.xml")));
    const Outcome outcome = runProgram(dir, {}, offscreenEnvironment());
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.exitCode, 0);
    // The databases were made before the window was built.
    QVERIFY(QFile::exists(dir.filePath("data/offlineappcomment.db")));
}

void TestStartupProcess::noSystemBusEndsWithStatusOne()
{
    TempProgramDir dir;
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("no-bus"));
    const Outcome outcome = runProgram(dir, {}, environment);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.stderrText.contains("Failed to connect to the D-BUS daemon: "), outcome.stderrText.constData());
}

void TestStartupProcess::secondInstanceRaisesTheFirstAndExits()
{
    XvfbDisplay xvfb;
    QVERIFY(xvfb.start());
    TempProgramDir dir;
    QVERIFY(QFile::exists(dir.filePath("check.sh")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(dir.programPath(), {QStringLiteral("-hidden")});
    QVERIFY(first.waitForStarted());
    // Running once its databases exist and the window is built hidden.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("data/offlineappcomment.db")), 20000);
    QTest::qWait(1500);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(!hasVisibleWindow(first.processId()));

    const Outcome second = runProgram(dir, {}, environment);
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 1);
    QTRY_VERIFY_WITH_TIMEOUT(hasVisibleWindow(first.processId()), 10000);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestStartupProcess::raiseRequestDuringStartupIsKeptForTheWindow()
{
    // A second start may find the first while it is still starting, before
    // its window exists: the request must neither end it nor get lost.
    XvfbDisplay xvfb;
    QVERIFY(xvfb.start());
    TempProgramDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

    // The check script itself sends the raise request, so it arrives while
    // the program waits for the script: before its databases and window
    // exist, however fast the machine. The mark shows the script ran.
    QVERIFY(dir.writeFile(QStringLiteral("check.sh"),
                          "#!/bin/sh\nkill -USR1 \"$PPID\" && : > \"${0%/*}/signalled\"\necho 0\n"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(dir.programPath(), {QStringLiteral("-hidden")});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("signalled")), 10000);

    QTRY_VERIFY_WITH_TIMEOUT(hasVisibleWindow(first.processId()), 20000);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestStartupProcess)
#include "test_startup_process.moc"
