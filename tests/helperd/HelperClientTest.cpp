// The program's side of the helper calls, against the real service on a
// private system bus with a polkit stand-in.

#include "HelperdProcess.h"
#include "HelperdScriptFolder.h"
#include "PolkitStub.h"
#include "PrivateSystemBus.h"

#include "base/HelperCalls.h"
#include "base/HelperClient.h"
#include "base/ShellQuote.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {
// init allows every action in this list before each test.
const QStringList kActions = HelperdScriptFolder::allActions();
// This is the failure reply of repoManage and execShell. getBIOSVersion and getDiskSerialNum fail
// with a null string instead.
const QString kNo = QStringLiteral("no");

// The list removal as the program sends it; tests put a stand-in script in
// the service's folder.
QString removeListsCommand()
{
    // This is the only command form the tests expect the service to run. Tests swap the script's
    // contents with writeScript.
    return helperScriptCommand(QStringLiteral("/opt/swcenter"), QStringLiteral("removeAptlist.sh"));
}
} // namespace

// initTestCase starts the bus first, because polkit and the service join it, and cleanupTestCase
// stops them in reverse order. init sets polkit back to answering and allowing everything, so a
// test that holds checks or narrows the allowed actions cannot affect the next test.
class HelperClientTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void shellQuoteKeepsOneArgument_data();
    void shellQuoteKeepsOneArgument();
    void fglrxBiosRule_data();
    void fglrxBiosRule();

    void repliesOfTheService();
    void argumentsGoOutAsLatin1();
    void textThatCannotBeSentIsRefused_data();
    void textThatCannotBeSentIsRefused();
    void initScriptPathStaysOneArgument_data();
    void initScriptPathStaysOneArgument();
    void biosModelTest_data();
    void biosModelTest();

    void timeOutCountsAsFailure_data();
    void timeOutCountsAsFailure();
    void missingServiceCountsAsFailure();

private:
    PrivateSystemBus m_bus;
    PolkitStub m_polkit;
    HelperdProcess m_helperd;
};

void HelperClientTest::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_polkit.start());
    QVERIFY(m_helperd.start());
}

void HelperClientTest::init()
{
    QVERIFY(m_polkit.holdChecks(false));
    QVERIFY(m_polkit.setAllowed(kActions));
}

void HelperClientTest::cleanupTestCase()
{
    m_helperd.stop();
    m_polkit.stop();
    m_bus.stop();
}

void HelperClientTest::shellQuoteKeepsOneArgument_data()
{
    QTest::addColumn<QString>("argument");
    // Each row is named after its own text.
    for (const char *text : {"plain", "", "two words", "it's", "\"double\"", "$(touch x)",
                             "`id`", "a;b|c&d", "back\\slash", "new\nline", "*", "-n", "$HOME"})
        QTest::newRow(text) << QString::fromUtf8(text);
    QTest::newRow("non-ASCII") << QStringLiteral("软件 中心");
}

void HelperClientTest::shellQuoteKeepsOneArgument()
{
    QFETCH(QString, argument);
    // The shell must see exactly one argument with exactly this text.
    QProcess shell;
    // The script prints "$#" (0 for sh -c with no extra operands), then "|", then the quoted
    // operand. If the text splits, for example "two words" into two operands, printf repeats its
    // format and the output becomes "0|twowords|", which fails the comparison.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf '%s|%s' \"$#\" ") + shellQuote(argument)
                     + QStringLiteral(" && printf '%s' \"$1\"")});
    QVERIFY(shell.waitForFinished(5000));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), QStringLiteral("0|") + argument);
}

void HelperClientTest::fglrxBiosRule_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("fglrx");
    // Only the exact, case-sensitive text "O09KT", anywhere in the version, counts as a match. A
    // refusal ("no") and a failed call ("") both count as no match.
    QTest::newRow("the model") << "O09KT" << true;
    QTest::newRow("within a word") << "XO09KT-1.02" << true;
    QTest::newRow("lower case") << "o09kt" << false;
    QTest::newRow("zero for O") << "009KT" << false;
    QTest::newRow("other") << "1.2.3" << false;
    QTest::newRow("refused") << "no" << false;
    QTest::newRow("failed call") << "" << false;
}

void HelperClientTest::fglrxBiosRule()
{
    QFETCH(QString, version);
    QFETCH(bool, fglrx);
    QCOMPARE(isFglrxBiosVersion(version), fglrx);
}

void HelperClientTest::repliesOfTheService()
{
    const HelperClient client;
    // The script's exit status decides the reply: 0 gives "yes" and 1 gives "no".
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "exit 0\n"));
    QCOMPARE(client.execShell(removeListsCommand()), QStringLiteral("yes"));
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "exit 1\n"));
    QCOMPARE(client.execShell(removeListsCommand()), kNo);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
    // A command line of any other form is refused.
    QCOMPARE(client.execShell(QStringLiteral("exit 0")), kNo);
    QCOMPARE(client.repoManage(QStringLiteral("deb http://a/ b c\n")), QStringLiteral("yes"));
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 2.5.1 x\n"));
    // Only the first word after "Version:" is kept, so "2.5.1 x" gives "2.5.1".
    QCOMPARE(client.getBIOSVersion(), QStringLiteral("2.5.1"));
    // No disk gives an empty string, not "no".
    QCOMPARE(client.getDiskSerialNum(), QString()); // no disk here

    // A refusal is the service's own answer, passed on as it came.
    QVERIFY(m_polkit.setAllowed({}));
    QCOMPARE(client.repoManage(QStringLiteral("deb http://b/ b c\n")), kNo);
    QCOMPARE(client.getBIOSVersion(), kNo);
    QCOMPARE(client.getDiskSerialNum(), kNo);
    // The list still holds only the first, allowed line, so the refused repoManage wrote nothing.
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), QByteArray("deb http://a/ b c\n"));
}

void HelperClientTest::argumentsGoOutAsLatin1()
{
    // Page text carries UTF-8 bytes one per character; the helper must get
    // the original bytes back.
    const QString desktop = QStringLiteral("/root/桌面");
    const QString name = QStringLiteral("软件中心.desktop");
    // The recorded operands start with the service's script folder, followed by the three given
    // here.
    const QString command = helperScriptCommand(QStringLiteral("/opt/swcenter"), QStringLiteral("rmshortcut.sh"),
                                                {QStringLiteral("root"), name, desktop});
    const QString record = m_helperd.filePath(QStringLiteral("arguments"));
    QVERIFY(m_helperd.writeScript(QStringLiteral("rmshortcut.sh"),
                                  "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record.toUtf8() + "'\n"));
    // Each UTF-8 byte becomes one Latin-1 character, as in page text. The client must turn these
    // back into the original bytes before sending.
    QCOMPARE(HelperClient().execShell(QString::fromLatin1(command.toUtf8())), QStringLiteral("yes"));
    QCOMPARE(QString::fromUtf8(HelperdProcess::readFile(record)),
             m_helperd.scriptFolder() + QStringLiteral("|root|") + name + QLatin1Char('|') + desktop
                 + QLatin1Char('|'));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("rmshortcut.sh")));
}

void HelperClientTest::textThatCannotBeSentIsRefused_data()
{
    QTest::addColumn<QString>("tail");
    QTest::newRow("bytes that are not UTF-8") << QString::fromLatin1("\xff\xfe");
    // A zero byte followed by a command. Neither the marker nor "extra" may appear afterwards.
    QTest::newRow("zero byte") << QString(QChar(0)) + QStringLiteral("; touch extra");
}

void HelperClientTest::textThatCannotBeSentIsRefused()
{
    QFETCH(QString, tail);
    const QString marker = m_helperd.filePath(QStringLiteral("not-sent"));
    const HelperClient client;
    QFile::remove(marker);
    // The marker appears only if the script actually ran.
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "touch '" + marker.toUtf8() + "'\n"));
    QCOMPARE(client.execShell(removeListsCommand() + tail), kNo);
    QCOMPARE(client.repoManage(QStringLiteral("deb http://x/ y z") + tail), kNo);
    QVERIFY(!QFileInfo::exists(marker));
    QVERIFY(!QFileInfo::exists(m_helperd.filePath(QStringLiteral("extra"))));
    // Nothing broke on either side.
    QCOMPARE(client.execShell(removeListsCommand()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    QFile::remove(marker);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperClientTest::initScriptPathStaysOneArgument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("shell characters")
        << QStringLiteral("program dir 'x' \"y\" $(touch injected) ;touch injected2");
    QTest::newRow("Latin-1 letters") << QStringLiteral("programme \u00e9t\u00e9");
    QTest::newRow("Chinese") << QStringLiteral("\u8f6f\u4ef6\u4e2d\u5fc3");
}

void HelperClientTest::initScriptPathStaysOneArgument()
{
    // A program directory whose name holds blanks, quotes, a command
    // substitution or letters beyond ASCII: the service's own init.sh
    // prepares exactly that directory; the directory's own init.sh never runs.
    QFETCH(QString, name);
    const QString directory = m_helperd.filePath(name);
    QVERIFY(QDir().mkpath(directory));
    // This init.sh in the directory would create init-ran if it were run.
    QVERIFY(HelperdProcess::writeFile(directory + QStringLiteral("/init.sh"),
                                      "touch \"$(dirname \"$0\")/init-ran\"\n"));
    QCOMPARE(HelperClient().execShell(initScriptCommand(directory)), QStringLiteral("yes"));
    // data/images is made by the service's own init.sh, inside the given directory.
    QVERIFY(QFileInfo(directory + QStringLiteral("/data/images")).isDir());
    QVERIFY(!QFileInfo::exists(directory + QStringLiteral("/init-ran")));
    QVERIFY(!QFileInfo::exists(m_helperd.filePath(QStringLiteral("injected"))));
    QVERIFY(!QFileInfo::exists(m_helperd.filePath(QStringLiteral("injected2"))));
    // The path goes out in single quotes.
    QCOMPARE(initScriptCommand(QStringLiteral("/opt/swcenter")),
             QStringLiteral("sh '/opt/swcenter/init.sh'"));
}

void HelperClientTest::biosModelTest_data()
{
    QTest::addColumn<QByteArray>("dmidecode");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("debugLine");
    QTest::addColumn<bool>("fglrx");
    QTest::newRow("the model") << QByteArray("\tVersion: O09KT-1.07\n") << true
                               << "BIOS version: O09KT-1.07" << true;
    QTest::newRow("lower case") << QByteArray("\tVersion: o09kt-1.07\n") << true
                                << "BIOS version: o09kt-1.07" << false;
    QTest::newRow("other model") << QByteArray("\tVersion: 1.0\n") << true << "BIOS version: 1.0"
                                 << false;
    // When refused, the reply "no" is logged as the version and does not match the model.
    QTest::newRow("refused") << QByteArray("\tVersion: O09KT\n") << false << "BIOS version: no"
                             << false;
}

void HelperClientTest::biosModelTest()
{
    QFETCH(QByteArray, dmidecode);
    QFETCH(bool, allowed);
    QFETCH(QString, debugLine);
    QFETCH(bool, fglrx);
    QVERIFY(m_helperd.setDmidecodeOutput(dmidecode));
    QVERIFY(m_polkit.setAllowed(allowed ? kActions : QStringList()));
    // Expecting the exact debug line also checks the text that biosModelNeedsFglrxRule logs.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(debugLine));
    QCOMPARE(biosModelNeedsFglrxRule(), fglrx);
}

void HelperClientTest::timeOutCountsAsFailure_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("failure");
    QTest::newRow("repoManage") << "repoManage" << kNo;
    QTest::newRow("execShell") << "execShell" << kNo;
    QTest::newRow("getBIOSVersion") << "getBIOSVersion" << QString();
    QTest::newRow("getDiskSerialNum") << "getDiskSerialNum" << QString();
}

void HelperClientTest::timeOutCountsAsFailure()
{
    QFETCH(QString, method);
    QFETCH(QString, failure);
    // The user has not answered the authentication dialog yet.
    QVERIFY(m_polkit.holdChecks(true));
    const QString marker = m_helperd.filePath(QStringLiteral("late-marker"));
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "touch '" + marker.toUtf8() + "'\n"));
    const HelperClient client;
    QElapsedTimer timer;
    timer.start();
    QString reply;
    if (method == QLatin1String("repoManage"))
        reply = client.repoManage(QStringLiteral("deb file:///media/late/ ./\n"));
    else if (method == QLatin1String("execShell"))
        reply = client.execShell(removeListsCommand());
    else if (method == QLatin1String("getBIOSVersion"))
        reply = client.getBIOSVersion();
    else
        reply = client.getDiskSerialNum();
    qDebug() << method << "gave up after" << timer.elapsed() << "ms";
    QCOMPARE(reply, failure);
    // QCOMPARE treats a null QString and an empty QString as equal, so nullness is checked
    // separately.
    QCOMPARE(reply.isNull(), failure.isNull());

    // Once authorized, the service still does the work.
    QVERIFY(m_polkit.releaseAllChecks());
    if (method == QLatin1String("execShell"))
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    if (method == QLatin1String("repoManage"))
        QTRY_COMPARE_WITH_TIMEOUT(HelperdProcess::readFile(m_helperd.localList()),
                                  QByteArray("deb file:///media/late/ ./\n"), 10000);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperClientTest::missingServiceCountsAsFailure()
{
    // With the service gone, each call fails the same way as after a time-out.
    m_helperd.stop();
    const HelperClient client;
    QCOMPARE(client.repoManage(QStringLiteral("deb http://a/ b c\n")), kNo);
    QCOMPARE(client.execShell(removeListsCommand()), kNo);
    QCOMPARE(client.getBIOSVersion(), QString());
    QCOMPARE(client.getDiskSerialNum(), QString());
}

QTEST_GUILESS_MAIN(HelperClientTest)
#include "HelperClientTest.moc"
