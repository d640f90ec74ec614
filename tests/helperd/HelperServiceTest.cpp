// The helper service as a caller on the bus sees it: the real service on a
// private system bus, with a polkit stand-in deciding.

#include "HelperdProcess.h"
#include "PolkitStub.h"
#include "PrivateSystemBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const char kService[] = "org.polkit.orbsoftwarecenter";
const char kInterface[] = "org.polkit.orbsoftwarecenter.interface";
const QString kSources = QStringLiteral("org.polkit.orbsoftwarecenter.repoManage");
const QString kShortcuts = QStringLiteral("org.polkit.orbsoftwarecenter.shortcut");
const QString kInit = QStringLiteral("org.polkit.orbsoftwarecenter.init");
const QString kMachineInfo = QStringLiteral("org.polkit.orbsoftwarecenter.machineInfo");
// All four actions. allow(true) grants exactly this list, and tests remove one entry to allow
// every action except the one under test.
const QStringList kAllActions{kSources, kShortcuts, kInit, kMachineInfo};
// init() writes these bytes into the network and local lists before each test, so a test can tell
// an untouched list from a rewritten one by comparing against them.
const QByteArray kOldNetwork = "deb http://old.example/ stable main\n";
const QByteArray kOldLocal = "deb file:///media/old/ ./\n";

// Builds a method call to the service but does not send it. Path and interface default to the root
// object and the service's interface; introspection and unknown-interface tests pass others.
// Arguments go in as given, so a wrong type, such as an int where a string is expected, reaches
// the service unchanged.
QDBusMessage helperCall(const QString &method, const QVariantList &arguments = {},
                        const QString &path = QStringLiteral("/"),
                        const QString &interface = QString::fromLatin1(kInterface))
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), path, interface, method);
    message.setArguments(arguments);
    return message;
}

QString replyText(const QDBusMessage &reply)
{
    // Anything but a reply becomes text starting "<error", whether it is the service's error or a
    // local time-out. A QCOMPARE against "yes" then prints the cause, and tests can tell it from a
    // real "no" by that prefix.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("<error %1: %2>").arg(reply.errorName(), reply.errorMessage());
    // A reply with no arguments gives an empty string here, because value(0) on an empty list
    // yields an invalid QVariant.
    return reply.arguments().value(0).toString();
}

// Sends on the test's shared system-bus connection and blocks for up to 10 s. The result is the
// reply's first string or replyText's error text.
QString callText(const QString &method, const QVariantList &arguments = {})
{
    return replyText(QDBusConnection::systemBus().call(helperCall(method, arguments),
                                                       QDBus::Block, 10000));
}

// Waiting checks the service allows each calling user.
const int kWaitingPerUser = 16;

// A call of the service by the unprivileged user "nobody", through
// dbus-send on its own connection; its output holds the reply.
std::unique_ptr<QProcess> startCallAsNobody(const QString &method, const QString &argument)
{
    // Merged channels put dbus-send's error messages into the same output that dbusSendReply
    // searches, so a failure shows up in its "<error: ...>" text.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QStringLiteral("dbus-send"),
                          QStringLiteral("--system"), QStringLiteral("--print-reply"),
                          QStringLiteral("--reply-timeout=120000"),
                          QStringLiteral("--dest=") + QLatin1String(kService), QStringLiteral("/"),
                          QLatin1String(kInterface) + QLatin1Char('.') + method};
    // A null argument means the method takes none. An empty but non-null string is still sent, as
    // "string:".
    if (!argument.isNull())
        arguments << QStringLiteral("string:") + argument;
    // The process is started but not waited for. Callers decide when to wait, which lets several
    // such calls be pending at once.
    process->start(QStringLiteral("setpriv"), arguments);
    return process;
}

// The string a finished dbus-send printed as the reply, or its error text.
QString dbusSendReply(QProcess &process)
{
    // Reads whatever the process printed. Call this only after waitForFinished, or the output may
    // be incomplete.
    const QString output = QString::fromUtf8(process.readAll());
    // With --print-reply, dbus-send prints a string reply as a line such as: string "yes". The
    // first such match is taken, and its quoted text (here yes) is returned.
    const QRegularExpression reply(QStringLiteral("string \"([^\"]*)\""));
    const QRegularExpressionMatch match = reply.match(output);
    // Without a match, the whole output is wrapped, so a failing comparison shows what dbus-send
    // actually printed.
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<error: %1>").arg(output);
}

// A stand-in for one of the service's scripts: writes beside itself, to
// "<script>.ran", its own path, the user it runs as and its arguments, one
// per line.
const QByteArray kRecordingScript =
    "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$(id -u)\"; printf '%s\\n' \"$@\"; } > \"$0.ran\"\n";

// A command line as the program quotes it.
QString quoted(const QString &text)
{
    // A copy, because the argument is const and its quotes must be escaped.
    QString inner = text;
    // Single-quoted shell text cannot contain a quote, so each ' closes the quoting, adds an
    // escaped quote and reopens. With the outer quotes added, it's becomes 'it'\''s'.
    inner.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString scriptLine(const QString &directory, const QString &script, const QStringList &arguments = {})
{
    // Example: scriptLine("/opt/swcenter", "removeAptlist.sh") gives sh
    // '/opt/swcenter/removeAptlist.sh', and each argument follows after one blank, quoted the same
    // way. This is the shape execShell accepts, and the refusal rows vary it.
    QString line = QStringLiteral("sh ") + quoted(directory + QLatin1Char('/') + script);
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + quoted(argument);
    return line;
}

// Two accepted command lines for tests that only need something to run:
// the service's scripts are replaced by stand-ins there.
QString removeListsLine()
{
    // No arguments: the list-removal script is accepted without any.
    return scriptLine(QStringLiteral("/opt/swcenter"), QStringLiteral("removeAptlist.sh"));
}

QString removeShortcutLine()
{
    // Three arguments after the script: user, desktop-file name, desktop folder.
    return scriptLine(QStringLiteral("/opt/swcenter"), QStringLiteral("rmshortcut.sh"),
                      {QStringLiteral("root"), QStringLiteral("a.desktop"), QStringLiteral("/root/Desktop")});
}

QByteArray touchScript(const QString &marker)
{
    return "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
}

QStringList expectedListFolder(bool withLocal)
{
    // The exact names the list folder may contain. entryList sorts by name, so the local list,
    // when expected, comes first.
    QStringList names{QStringLiteral("network-zudarivodidaravuz.list")};
    if (withLocal)
        names.prepend(QStringLiteral("local-zudarivodidaravuz.list"));
    return names;
}
} // namespace

class HelperServiceTest final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and before every data row, so per-test state is
    // restored even between rows.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void introspectOnAnyPath_data();
    void introspectOnAnyPath();
    void introspectionDocumentDescribesTheInterface();
    void unknownMethodGetsErrorReply_data();
    void unknownMethodGetsErrorReply();
    void wrongArgumentsGetErrorReply();

    void repoManageWritesOneList_data();
    void repoManageWritesOneList();
    void repoManageNeverCreatesTheLocalList();
    void repoManageRefusedLeavesListsUnchanged_data();
    void repoManageRefusedLeavesListsUnchanged();
    void repoManageFailsWhenTheListCannotBeWritten();

    void repoManageRefusesLinesBeyondTheRules_data();
    void repoManageRefusesLinesBeyondTheRules();

    void execShellReportsExitStatus_data();
    void execShellReportsExitStatus();
    void execShellRunsTheServicesOwnScript_data();
    void execShellRunsTheServicesOwnScript();
    void execShellRefusesAnyOtherCommand_data();
    void execShellRefusesAnyOtherCommand();
    void execShellRefusedNeverRuns();
    void execShellHugeCommandFailsCleanly();
    void initWorksOnlyInTheCallersOwnDirectory();
    void scriptsPlantedInTheProgramDirectoryNeverRun();
    void scriptsOthersCanChangeNeverRun_data();
    void scriptsOthersCanChangeNeverRun();
    void shortcutsOnlyForTheCaller();
    void scriptThatHangsIsKilled_data();
    void scriptThatHangsIsKilled();
    void aStoppedScriptHoldsUpOnlyItsCaller();

    void eachMethodChecksItsOwnAction_data();
    void eachMethodChecksItsOwnAction();
    void challengeIsARefusal_data();
    void challengeIsARefusal();

    void biosVersionIsFirstWord_data();
    void biosVersionIsFirstWord();
    void biosVersionRefused();
    void diskSerialWithoutDisk_data();
    void diskSerialWithoutDisk();

    void callsCompleteInTheOrderOfTheirAuthorizations();
    void longAuthorizationStillCompletesTheOperation();
    void tooManyWaitingChecksAreRefused();
    void aWaitingCheckDoesNotHoldUpOlderCalls();
    void anotherUsersWaitingChecksNeitherDelayNorRefuse();
    void unansweredCheckGivesUp();
    void hugeArgumentsAreLoggedAsExcerpts_data();
    void hugeArgumentsAreLoggedAsExcerpts();

private:
    bool allow(bool allowed);

    PrivateSystemBus m_bus;
    PolkitStub m_polkit;
    HelperdProcess m_helperd;
};

void HelperServiceTest::initTestCase()
{
    // A failure here aborts the whole run, since no test can work without all three processes.
    QVERIFY(m_bus.start());
    QVERIFY(m_polkit.start());
    QVERIFY(m_helperd.start());
}

void HelperServiceTest::init()
{
    // Some tests stop m_helperd and run their own instance; this line catches one that did not
    // restart it.
    QVERIFY(m_helperd.isRunning());
    QVERIFY(m_polkit.holdChecks(false));
    QVERIFY(m_polkit.allowAll(false));
    QVERIFY(m_polkit.setChallenged({}));
    QVERIFY(allow(true));
    QVERIFY(m_polkit.clearChecks());
    // What the recording stand-ins of an earlier test wrote.
    QDir scripts(m_helperd.scriptFolder());
    // Tests that read "<script>.ran" rely on it being absent at the start.
    for (const QString &record : scripts.entryList({QStringLiteral("*.ran")}, QDir::Files))
        QVERIFY(scripts.remove(record));
    // Recreated because repoManageFailsWhenTheListCannotBeWritten removes the whole folder.
    QDir(m_helperd.listFolder()).mkpath(QStringLiteral("."));
    // Known old contents in both lists, which tests compare against to prove that a refused or
    // failed call changed nothing.
    QVERIFY(HelperdProcess::writeFile(m_helperd.networkList(), kOldNetwork));
    QVERIFY(HelperdProcess::writeFile(m_helperd.localList(), kOldLocal));
}

void HelperServiceTest::cleanupTestCase()
{
    // Reverse of the start order, so the service goes before the bus it is connected to.
    m_helperd.stop();
    m_polkit.stop();
    m_bus.stop();
}

bool HelperServiceTest::allow(bool allowed)
{
    // An empty list refuses every action.
    return m_polkit.setAllowed(allowed ? kAllActions : QStringList());
}

void HelperServiceTest::introspectOnAnyPath_data()
{
    // Rows are the root object and a path the service never names; both must answer introspection.
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << QStringLiteral("/");
    QTest::newRow("other object") << QStringLiteral("/org/polkit/orbsoftwarecenter/any");
}

void HelperServiceTest::introspectOnAnyPath()
{
    QFETCH(QString, path);
    // With every action refused, a reply proves that introspection bypasses polkit.
    QVERIFY(allow(false)); // introspection needs no authorization
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("Introspect"), {}, path,
                   QStringLiteral("org.freedesktop.DBus.Introspectable")),
        QDBus::Block, 5000);
    // A reply rather than an error, on either path: the service answers introspection on any
    // object path.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString document = reply.arguments().value(0).toString();
    // Only the frame of the document is checked here; the next test compares its content.
    QVERIFY(document.startsWith(QLatin1String(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"")));
    // The newline after </node> is part of the expected text.
    QVERIFY(document.endsWith(QLatin1String("</node>\n")));
}

void HelperServiceTest::introspectionDocumentDescribesTheInterface()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("Introspect"), {}, QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.Introspectable")),
        QDBus::Block, 5000);
    // Parsed as XML, so the doctype can be compared field by field and the element tree walked.
    QDomDocument document;
    QString parseError;
    QVERIFY2(document.setContent(reply.arguments().value(0).toString(), &parseError), qPrintable(parseError));
    QCOMPARE(document.doctype().publicId(),
             QStringLiteral("-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"));
    QCOMPARE(document.doctype().systemId(),
             QStringLiteral("http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd"));

    // interface/method(arg direction type name)... in document order.
    QStringList seen;
    const QDomElement node = document.documentElement();
    QCOMPARE(node.tagName(), QStringLiteral("node"));
    // Walks three levels: the node's child elements (interfaces), their children (methods) and
    // theirs (args). Any other element, such as an annotation, appears under its own tag name and
    // makes the comparison fail.
    for (QDomElement iface = node.firstChildElement(); !iface.isNull();
         iface = iface.nextSiblingElement()) {
        seen << iface.tagName() + QLatin1Char(' ') + iface.attribute(QStringLiteral("name"));
        for (QDomElement method = iface.firstChildElement(); !method.isNull();
             method = method.nextSiblingElement()) {
            seen << QStringLiteral("  ") + method.tagName() + QLatin1Char(' ')
                        + method.attribute(QStringLiteral("name"));
            for (QDomElement arg = method.firstChildElement(); !arg.isNull();
                 arg = arg.nextSiblingElement()) {
                QStringList attributes;
                // Attributes are emitted in this fixed order whatever their order in the XML, and
                // missing ones are left out. An unnamed out-argument therefore reads "arg
                // direction=out type=s".
                for (const char *name : {"name", "direction", "type"}) {
                    if (arg.hasAttribute(QLatin1String(name)))
                        attributes << QLatin1String(name) + QLatin1Char('=')
                                          + arg.attribute(QLatin1String(name));
                }
                seen << QStringLiteral("    ") + arg.tagName() + QLatin1Char(' ')
                            + attributes.join(QLatin1Char(' '));
            }
        }
    }
    // The whole list must match, so any added method, interface or argument, or any change in
    // their order, fails. No Properties interface is listed, which agrees with the GetAll row of
    // the unknown-method test.
    const QStringList expected{
        "interface org.freedesktop.DBus.Introspectable",
        "  method Introspect",
        "    arg name=data direction=out type=s",
        "interface org.polkit.orbsoftwarecenter.interface",
        "  method repoManage",
        "    arg name=repository direction=in type=s",
        "    arg direction=out type=s",
        "  method execShell",
        "    arg name=repository direction=in type=s",
        "    arg direction=out type=s",
        "  method getDiskSerialNum",
        "    arg direction=out type=s",
        "  method getBIOSVersion",
        "    arg direction=out type=s",
    };
    QCOMPARE(seen, expected);
}

void HelperServiceTest::unknownMethodGetsErrorReply_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    // One unknown method on the service's own interface and one on a standard interface the
    // service does not export.
    QTest::newRow("not in the interface") << QString::fromLatin1(kInterface) << "removeEverything";
    QTest::newRow("other interface") << "org.freedesktop.DBus.Properties" << "GetAll";
}

void HelperServiceTest::unknownMethodGetsErrorReply()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(method, {}, QStringLiteral("/"), interface), QDBus::Block, 10000);
    // An error message, not a reply carrying "no": unknown methods are rejected at the D-Bus
    // level.
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    // An error from the service itself, not the caller's own time-out.
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
}

void HelperServiceTest::wrongArgumentsGetErrorReply()
{
    // The integer 42 travels as a D-Bus int32, so the call's signature does not match execShell's
    // single string.
    QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("execShell"), {42}), QDBus::Block, 10000);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    // No argument at all, for a method that takes one string.
    reply = QDBusConnection::systemBus().call(helperCall(QStringLiteral("repoManage")),
                                              QDBus::Block, 10000);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    // Neither malformed call may reach the code that writes the lists.
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), kOldLocal);
}

void HelperServiceTest::repoManageWritesOneList_data()
{
    // local says which list the text must land in: true for the local list, false for the network
    // list.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("local");
    // Rows with a file: URI under /media or /usr are expected in the local list. The third row
    // shows that one such line among others sends the whole text there.
    QTest::newRow("removable media")
        << QByteArray("deb file:///media/usb0/ ./\n") << true;
    QTest::newRow("folder under /usr")
        << QByteArray("deb file:///usr/share/swcenter/repo ./") << true;
    QTest::newRow("media line after another line")
        << QByteArray("deb http://a/ b c\ndeb file:///media/cdrom/ softcenter/\n") << true;
    QTest::newRow("as the program writes a medium")
        << QByteArray("deb file:///media/user/USB-1_2 softcenter/") << true;
    QTest::newRow("network") << QByteArray("deb http://repo.example/debian bookworm main\n")
                             << false;
    QTest::newRow("check_repository.sh output")
        << QByteArray("deb http://softcenter.swcenter.local:83/softcenter_new utopic Main\n") << false;
    // https, deb-src, and a cdrom: line with blanks and brackets inside its label all count as
    // network text.
    QTest::newRow("https, deb-src, cdrom label with blanks")
        << QByteArray("deb https://a/ b c\ndeb-src http://a/ b c\ndeb cdrom:[Disc 1 (x)]/ b c\n")
        << false;
    // Empty text is accepted and empties the network list.
    QTest::newRow("empty text") << QByteArray() << false;
    QTest::newRow("blank lines") << QByteArray("\n\ndeb http://a/ b c\n\n") << false;
    QTest::newRow("no newline at the end") << QByteArray("deb http://a/ b c") << false;
    // Each line is 62 bytes. The loop stops at the first size of at least 1048576, which is after
    // 16913 lines, so 1048606 bytes are written as one list.
    QByteArray many;
    while (many.size() < 1024 * 1024)
        many += "deb http://repo.example/debian bookworm main contrib non-free\n";
    QTest::newRow("1 MiB") << many << false;
}

void HelperServiceTest::repoManageWritesOneList()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, local);
    QCOMPARE(callText(QStringLiteral("repoManage"), {QString::fromUtf8(text)}),
             QStringLiteral("yes"));
    if (local) {
        // Writing the local list leaves the network list with its old content.
        QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), text);
        QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    } else {
        QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), text);
        // Writing the network list leaves the local list present but empty. Compare
        // repoManageNeverCreatesTheLocalList, where the local list is absent and stays absent.
        QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), QByteArray());
    }
    const QString written = local ? m_helperd.localList() : m_helperd.networkList();
    struct stat status;
    // stat rather than QFileInfo, to get the raw mode. Masking with 07777 drops the file-type bits
    // and keeps permissions plus setuid, setgid and sticky, which must equal exactly 0644.
    QCOMPARE(::stat(QFile::encodeName(written).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0644u);
    // No temporary file or anything else is left beside the lists.
    QCOMPARE(QDir(m_helperd.listFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             expectedListFolder(true));
}

void HelperServiceTest::repoManageNeverCreatesTheLocalList()
{
    // The local list is removed first; a network write must not bring it back.
    QVERIFY(QFile::remove(m_helperd.localList()));
    QCOMPARE(callText(QStringLiteral("repoManage"), {QStringLiteral("deb http://a/ b c\n")}),
             QStringLiteral("yes"));
    QCOMPARE(QDir(m_helperd.listFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             expectedListFolder(false));
}

void HelperServiceTest::repoManageRefusedLeavesListsUnchanged_data()
{
    QTest::addColumn<QString>("text");
    // One text for each list, so the refusal covers both write paths.
    QTest::newRow("network") << QStringLiteral("deb http://evil.example/ x y\n");
    QTest::newRow("local") << QStringLiteral("deb file:///media/evil/ ./\n");
}

void HelperServiceTest::repoManageRefusedLeavesListsUnchanged()
{
    QFETCH(QString, text);
    QVERIFY(allow(false));
    // The output length before the call. waitForOutput then searches only what the service logs
    // after this point, never an earlier test's lines.
    int mark = m_helperd.output().size();
    QCOMPARE(callText(QStringLiteral("repoManage"), {text}), QStringLiteral("no"));
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("Authorization result: not authorized"), mark));

    // With no authority on the bus at all, the check fails: also a refusal.
    m_polkit.stop();
    mark = m_helperd.output().size();
    QCOMPARE(callText(QStringLiteral("repoManage"), {text}), QStringLiteral("no"));
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("Error checking authorization: "), mark));
    QVERIFY(m_polkit.start());

    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), kOldLocal);
}

void HelperServiceTest::repoManageFailsWhenTheListCannotBeWritten()
{
    // The folder of the lists is gone: nothing can be written, nothing is
    // created, and the caller hears "no".
    QVERIFY(QDir(m_helperd.listFolder()).removeRecursively());
    // Network text, then local text: both write paths fail the same way.
    QCOMPARE(callText(QStringLiteral("repoManage"), {QStringLiteral("deb http://a/ b c\n")}),
             QStringLiteral("no"));
    QCOMPARE(callText(QStringLiteral("repoManage"), {QStringLiteral("deb file:///media/a/ ./\n")}),
             QStringLiteral("no"));
    // The failed writes did not recreate the folder; init() makes it again for the next test.
    QVERIFY(!QFileInfo::exists(m_helperd.listFolder()));
}

void HelperServiceTest::repoManageRefusesLinesBeyondTheRules_data()
{
    // The worker's rules for a source it adds: APT must still check the
    // repository's signature, through a transport of its own.
    QTest::addColumn<QString>("text");
    // Each row is text that polkit would allow, yet the service refuses it for its content.
    QTest::newRow("trusted=yes") << "deb [trusted=yes] http://evil.example/ ./\n";
    QTest::newRow("trusted=yes on a medium") << "deb [trusted=yes] file:///media/usb0/ ./\n";
    QTest::newRow("signed-by") << "deb [signed-by=/tmp/key.gpg] http://evil.example/ x y\n";
    QTest::newRow("arch option") << "deb [arch=amd64] http://a/ b c\n";
    QTest::newRow("options after blanks") << "deb   [ trusted=yes ] http://a/ b c\n";
    QTest::newRow("brackets after the URI") << "deb http://a/ b [trusted=yes]\n";
    QTest::newRow("ftp") << "deb ftp://a/ b c\n";
    QTest::newRow("mirror+http") << "deb mirror+http://a/list b c\n";
    QTest::newRow("tor+http") << "deb tor+http://a/ b c\n";
    QTest::newRow("ssh") << "deb ssh://u@a/repo b c\n";
    QTest::newRow("no suite") << "deb http://a/debian\n";
    QTest::newRow("no URI") << "deb bookworm main\n";
    QTest::newRow("other type") << "rpm http://a/ b c\n";
    QTest::newRow("comment") << "# deb http://a/ b c\n";
    QTest::newRow("tab") << "deb\thttp://a/ b c\n";
    QTest::newRow("carriage return") << "deb http://a/ b c\r\n";
    QTest::newRow("non-ASCII") << QString::fromUtf8("deb http://a/ 软件 c\n");
    QTest::newRow("a shell line") << "rm -rf /\n";
    // One bad line refuses the whole text, even when it follows an accepted one.
    QTest::newRow("good line, then a bad one") << "deb http://a/ b c\ndeb [trusted=yes] http://a/ b c\n";
    // A line of blanks is refused, unlike the blank lines around an accepted line in the writing
    // rows.
    QTest::newRow("only blanks") << "   \n";
}

void HelperServiceTest::repoManageRefusesLinesBeyondTheRules()
{
    // Allowed by polkit, yet refused for its text, before anyone is asked.
    QFETCH(QString, text);
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(QStringLiteral("repoManage"), {text}), QStringLiteral("no"));
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("repository refused: "), mark));
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), kOldLocal);
    // An empty record proves the refusal came before any authorization check.
    QCOMPARE(m_polkit.checks(), QList<PolkitStub::Check>());
}

void HelperServiceTest::execShellReportsExitStatus_data()
{
    // script is the body written over removeAptlist.sh, reply is the expected answer, and line is
    // text the service must log.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("exit 0") << QByteArray("exit 0\n") << "yes" << "run shell script successfully.";
    QTest::newRow("exit 1") << QByteArray("exit 1\n") << "no" << "run shell script fail, script exit code: 1\n";
    QTest::newRow("exit 200") << QByteArray("exit 200\n") << "no" << "run shell script fail, script exit code: 200\n";
    // The shell reports 127 when a command cannot be found.
    QTest::newRow("no such command") << QByteArray("/nonexistent/command\n") << "no"
                                     << "run shell script fail, script exit code: 127\n";
    // The log line expected for a script ended by a signal.
    QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$\n") << "no" << "exit status = [0]\n";
}

void HelperServiceTest::execShellReportsExitStatus()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reply);
    QFETCH(QString, line);
    // Overwrites the service's copy of the script; restoreScript at the end puts the original
    // back.
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), script));
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(QStringLiteral("execShell"), {scriptLine(QStringLiteral("/opt/swcenter"),
                                                               QStringLiteral("removeAptlist.sh"))}),
             reply);
    // On failure, the message shows everything logged since the call.
    QVERIFY2(m_helperd.waitForOutput(line, mark), qPrintable(m_helperd.output().mid(mark)));
    // Besides the readable line, the raw status is logged in hexadecimal.
    QVERIFY(m_helperd.output().indexOf(QStringLiteral("exit status value = [0x"), mark) >= 0);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperServiceTest::execShellRunsTheServicesOwnScript_data()
{
    // The program's command lines; the service runs its own copy of the
    // script, wherever the line says it lies, with the arguments as parsed.
    QTest::addColumn<QString>("script");
    // script is the file name, arguments are what the command line passes, and scriptGets is what
    // the record must show after the script's path and user id.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("scriptGets"); // @F: the service's script folder
    const QString user = QStringLiteral("root");
    // One argument full of quotes, substitutions, separators and non-ASCII text; it must arrive as
    // a single unchanged argument.
    const QString odd = QStringLiteral("it's $(touch x) `id` ;a&b 软件.desktop");
    QTest::newRow("removeAptlist") << "removeAptlist.sh" << QStringList() << QStringList();
    // shortcut.sh receives the service's script folder as an extra first argument. @F stands for
    // that folder and is replaced in the test.
    QTest::newRow("shortcut") << "shortcut.sh"
                              << QStringList{user, "a.desktop", "/usr/share/applications/a.desktop", "/root/Desktop"}
                              << QStringList{"@F", user, "a.desktop", "/usr/share/applications/a.desktop", "/root/Desktop"};
    QTest::newRow("shortcut with shell characters")
        << "shortcut.sh"
        << QStringList{user, odd, "/usr/share/app lications/" + odd, "/root/my Desktop"}
        << QStringList{"@F", user, odd, "/usr/share/app lications/" + odd, "/root/my Desktop"};
    QTest::newRow("shortcut removal") << "rmshortcut.sh"
                                      << QStringList{user, "a.desktop", "/root/桌面"}
                                      << QStringList{"@F", user, "a.desktop", "/root/桌面"};
}

void HelperServiceTest::execShellRunsTheServicesOwnScript()
{
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, scriptGets);
    // The caller names a folder of its own, with a script of that name in it.
    const QString callerFolder = m_helperd.filePath(QStringLiteral("caller"));
    QVERIFY(QDir().mkpath(callerFolder));
    QVERIFY(HelperdProcess::writeFile(callerFolder + QLatin1Char('/') + script,
                                      "touch \"$0.caller-ran\"\n"));
    // The service's own copy becomes a recorder of its path, user id and arguments.
    QVERIFY(m_helperd.writeScript(script, kRecordingScript));
    const QString record = m_helperd.scriptFolder() + QLatin1Char('/') + script + QStringLiteral(".ran");
    // Removes any record left by a previous row.
    QFile::remove(record);

    QCOMPARE(callText(QStringLiteral("execShell"), {scriptLine(callerFolder, script, arguments)}),
             QStringLiteral("yes"));
    // Expected record: the service's copy of the script, run as user 0, followed by its arguments.
    // split drops empty lines, which is harmless because every argument here is non-empty and each
    // sits on its own line.
    scriptGets.replaceInStrings(QStringLiteral("@F"), m_helperd.scriptFolder());
    const QStringList expected =
        QStringList{m_helperd.scriptFolder() + QLatin1Char('/') + script, QStringLiteral("0")} + scriptGets;
    QCOMPARE(QString::fromUtf8(HelperdProcess::readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);
    // The script in the caller's folder did not run.
    QVERIFY(!QFileInfo::exists(callerFolder + QLatin1Char('/') + script + QStringLiteral(".caller-ran")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/x")));
    QVERIFY(m_helperd.restoreScript(script));
}

void HelperServiceTest::execShellRefusesAnyOtherCommand_data()
{
    QTest::addColumn<QString>("commandLine");
    // d is the folder the program's accepted lines name. @M marks where the test inserts a marker
    // path that a command, if run, would create.
    const QString d = QStringLiteral("/opt/swcenter");
    const QString marker = QStringLiteral("@M");
    QTest::newRow("id into a file") << "id > " + marker;
    QTest::newRow("touch") << "touch " + marker;
    // Empty text.
    QTest::newRow("empty") << QString();
    QTest::newRow("only sh") << "sh";
    QTest::newRow("other interpreter") << "bash '" + d + "/removeAptlist.sh'";
    QTest::newRow("other script") << "sh '" + d + "/evil.sh'";
    // The rows from here keep the accepted shape but change one thing: the interpreter, the script
    // name, an added command, shell syntax, quoting, or the argument list.
    QTest::newRow("script name within a word") << "sh '" + d + "/xremoveAptlist.sh'";
    QTest::newRow("a second command") << "sh '" + d + "/removeAptlist.sh'; touch " + marker;
    QTest::newRow("a second line") << "sh '" + d + "/removeAptlist.sh'\ntouch " + marker;
    QTest::newRow("and") << "sh '" + d + "/removeAptlist.sh' && touch " + marker;
    QTest::newRow("background") << "sh '" + d + "/removeAptlist.sh' &";
    QTest::newRow("substitution") << "sh " + d + "/$(touch " + marker + ")/removeAptlist.sh";
    QTest::newRow("backquotes") << "sh " + d + "/`touch " + marker + "`/removeAptlist.sh";
    QTest::newRow("double quotes") << "sh \"" + d + "/removeAptlist.sh\"";
    QTest::newRow("unclosed quote") << "sh '" + d + "/removeAptlist.sh";
    QTest::newRow("variable") << "sh $HOME/removeAptlist.sh";
    QTest::newRow("redirection") << "sh '" + d + "/removeAptlist.sh' > " + marker;
    QTest::newRow("tab between words") << "sh\t'" + d + "/removeAptlist.sh'";
    QTest::newRow("argument too many") << "sh '" + d + "/removeAptlist.sh' '-x'";
    // init.sh takes no argument, and its folder must be absolute and free of "..".
    QTest::newRow("init with an argument") << "sh '" + d + "/init.sh' '/etc'";
    QTest::newRow("init in a relative folder") << "sh 'swcenter/init.sh'";
    QTest::newRow("init folder with ..") << "sh '/opt/swcenter/../../etc/init.sh'";
    // Shortcut rows require all arguments. The name must be a .desktop entry matching the file
    // named after it, with no folder part or leading dot. The desktop folder must be absolute and
    // free of "..". The user must exist and must not look like an option. No argument may be empty
    // or contain a line break.
    QTest::newRow("shortcut, arguments missing") << "sh '" + d + "/shortcut.sh' 'root' 'a.desktop'";
    QTest::newRow("shortcut of another file name")
        << scriptLine(d, "shortcut.sh", {"root", "a.desktop", "/usr/share/applications/b.desktop", "/root/Desktop"});
    QTest::newRow("shortcut that is no desktop entry")
        << scriptLine(d, "shortcut.sh", {"root", "passwd", "/etc/passwd", "/root/Desktop"});
    QTest::newRow("shortcut name with a folder")
        << scriptLine(d, "rmshortcut.sh", {"root", "../a.desktop", "/root/Desktop"});
    QTest::newRow("hidden shortcut") << scriptLine(d, "rmshortcut.sh", {"root", ".a.desktop", "/root/Desktop"});
    QTest::newRow("relative desktop") << scriptLine(d, "rmshortcut.sh", {"root", "a.desktop", "Desktop"});
    QTest::newRow("desktop with ..") << scriptLine(d, "rmshortcut.sh", {"root", "a.desktop", "/root/../etc"});
    QTest::newRow("user like an option") << scriptLine(d, "rmshortcut.sh", {"-r", "a.desktop", "/root/Desktop"});
    QTest::newRow("unknown user") << scriptLine(d, "rmshortcut.sh", {"nosuchuser1", "a.desktop", "/root/Desktop"});
    QTest::newRow("line break in an argument")
        << scriptLine(d, "rmshortcut.sh", {"root", "a\n.desktop", "/root/Desktop"});
    QTest::newRow("empty argument") << scriptLine(d, "rmshortcut.sh", {"root", "", "/root/Desktop"});
}

void HelperServiceTest::execShellRefusesAnyOtherCommand()
{
    // Polkit would allow anything: the text alone is refused, nothing runs,
    // and polkit is not even asked.
    QFETCH(QString, commandLine);
    // The marker lives in the test area; @M in the row is replaced by its path.
    const QString marker = m_helperd.filePath(QStringLiteral("refused-marker"));
    commandLine.replace(QStringLiteral("@M"), marker);
    // Every script the service knows becomes a recorder, so a run of any of them leaves a .ran
    // file.
    const QStringList scripts{QStringLiteral("removeAptlist.sh"), QStringLiteral("init.sh"),
                              QStringLiteral("shortcut.sh"), QStringLiteral("rmshortcut.sh")};
    for (const QString &script : scripts)
        QVERIFY(m_helperd.writeScript(script, kRecordingScript));
    const int mark = m_helperd.output().size();
    // "no" together with "command refused: " in the log: the text was rejected before anything
    // ran.
    QCOMPARE(callText(QStringLiteral("execShell"), {commandLine}), QStringLiteral("no"));
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("command refused: "), mark));
    QVERIFY(!QFileInfo::exists(marker));
    for (const QString &script : scripts) {
        QVERIFY2(!QFileInfo::exists(m_helperd.scriptFolder() + QLatin1Char('/') + script + QStringLiteral(".ran")),
                 qPrintable(script));
        QVERIFY(m_helperd.restoreScript(script));
    }
    // Empty record: polkit was never asked, because these rows are refused on their text alone.
    QCOMPARE(m_polkit.checks(), QList<PolkitStub::Check>());
}

void HelperServiceTest::execShellRefusedNeverRuns()
{
    // Here the text is acceptable but polkit refuses; the recorder must not run.
    QVERIFY(allow(false));
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), kRecordingScript));
    const QString record = m_helperd.scriptFolder() + QStringLiteral("/removeAptlist.sh.ran");
    QCOMPARE(callText(QStringLiteral("execShell"),
                      {scriptLine(QStringLiteral("/opt/swcenter"), QStringLiteral("removeAptlist.sh"))}),
             QStringLiteral("no"));
    QVERIFY(!QFileInfo::exists(record));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperServiceTest::execShellHugeCommandFailsCleanly()
{
    // 1 MiB in one argument is refused; the service goes on serving.
    const QString line = QStringLiteral("sh '/opt/") + QString(1024 * 1024, QLatin1Char('y'))
                       + QStringLiteral("/removeAptlist.sh'");
    // The folder name alone is 1048576 'y's, so the argument is just over 1 MiB.
    QCOMPARE(callText(QStringLiteral("execShell"), {line}), QStringLiteral("no"));
    // A normal call right after it shows the service is still answering.
    QCOMPARE(callText(QStringLiteral("execShell"),
                      {scriptLine(QStringLiteral("/opt/swcenter"), QStringLiteral("removeAptlist.sh"))}),
             QStringLiteral("yes"));
}

void HelperServiceTest::initWorksOnlyInTheCallersOwnDirectory()
{
    // The shipped init.sh, run by the service for a program directory of the
    // unprivileged user "nobody": as root's call it works there with nobody's
    // rights; nobody's own call works too; a directory of another user
    // (root's) named by nobody is left alone.
    const QString program = m_helperd.filePath(QStringLiteral("nobody program"));
    // The program directory belongs to uid and gid 65534.
    QVERIFY(QDir().mkpath(program));
    QVERIFY(::chown(QFile::encodeName(program).constData(), 65534, 65534) == 0);
    // Called from the test's own connection on nobody's directory.
    QCOMPARE(callText(QStringLiteral("execShell"), {scriptLine(program, QStringLiteral("init.sh"))}),
             QStringLiteral("yes"));
    QFileInfo data(program + QStringLiteral("/data/images"));
    QVERIFY(data.isDir());
    // The folders init.sh made belong to 65534: the script ran with the directory owner's rights.
    QCOMPARE(data.ownerId(), 65534u);
    // Exactly one check, for the init action, with mayAsk false.
    QCOMPARE(m_polkit.checks(), (QList<PolkitStub::Check>{{kInit, false}}));

    // Removed so that nobody's own call has to make it again.
    QVERIFY(QDir(program + QStringLiteral("/data")).removeRecursively());
    // The same line, now sent by nobody.
    auto own = startCallAsNobody(QStringLiteral("execShell"), scriptLine(program, QStringLiteral("init.sh")));
    QVERIFY(own->waitForFinished(30000));
    QCOMPARE(dbusSendReply(*own), QStringLiteral("yes"));
    QVERIFY(QFileInfo(program + QStringLiteral("/data/images")).isDir());

    // Created by the test, so not owned by nobody.
    const QString rootProgram = m_helperd.filePath(QStringLiteral("root program"));
    QVERIFY(QDir().mkpath(rootProgram));
    const int mark = m_helperd.output().size();
    auto other = startCallAsNobody(QStringLiteral("execShell"), scriptLine(rootProgram, QStringLiteral("init.sh")));
    QVERIFY(other->waitForFinished(30000));
    QCOMPARE(dbusSendReply(*other), QStringLiteral("no"));
    // Refused because of the owner, before init.sh could create anything.
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("belongs to another user than the caller"), mark));
    QVERIFY(!QFileInfo::exists(rootProgram + QStringLiteral("/data")));
}

void HelperServiceTest::scriptsPlantedInTheProgramDirectoryNeverRun()
{
    // A program directory the desktop user owns (and so may write): scripts
    // planted there under every name the service knows are never run, not
    // even when the caller is root and names them.
    const QString program = m_helperd.filePath(QStringLiteral("user program"));
    QVERIFY(QDir().mkpath(program));
    // Owned by 65534, so an unprivileged user could have written the scripts planted there.
    QVERIFY(::chown(QFile::encodeName(program).constData(), 65534, 65534) == 0);
    const QString marker = m_helperd.filePath(QStringLiteral("planted-ran"));
    // Each planted script records that it ran and under which user, so the failure message below
    // shows any user id that ran one.
    for (const char *script : {"init.sh", "removeAptlist.sh", "shortcut.sh", "rmshortcut.sh",
                               "shortcut-common.sh"})
        QVERIFY(HelperdProcess::writeFile(program + QLatin1Char('/') + QLatin1String(script),
                                          "touch '" + marker.toUtf8() + "'; id -u >> '" + marker.toUtf8() + "'\n"));
    // The service's own list-removal script becomes a recorder, to show that the service's copies
    // still run.
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), kRecordingScript));
    const QStringList lines{
        scriptLine(program, QStringLiteral("init.sh")),
        scriptLine(program, QStringLiteral("removeAptlist.sh")),
        scriptLine(program, QStringLiteral("shortcut.sh"),
                   {QStringLiteral("root"), QStringLiteral("a.desktop"),
                    QStringLiteral("/usr/share/applications/a.desktop"), m_helperd.filePath(QStringLiteral("desk"))}),
        scriptLine(program, QStringLiteral("rmshortcut.sh"),
                   {QStringLiteral("root"), QStringLiteral("a.desktop"), m_helperd.filePath(QStringLiteral("desk"))}),
    };
    // Replies are not checked; only whether a planted script ran matters.
    for (const QString &line : lines)
        callText(QStringLiteral("execShell"), {line});
    QVERIFY2(!QFileInfo::exists(marker), HelperdProcess::readFile(marker).constData());
    // The service's own scripts did their part: init made the data folders
    // (with the directory owner's rights), the list removal ran.
    QCOMPARE(QFileInfo(program + QStringLiteral("/data")).ownerId(), 65534u);
    QVERIFY(QFileInfo::exists(m_helperd.scriptFolder() + QStringLiteral("/removeAptlist.sh.ran")));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperServiceTest::scriptsOthersCanChangeNeverRun_data()
{
    // Each row is a shell command that makes the script folder, a script or the shared file
    // changeable by someone other than root. @F is the folder and @S the script path.
    QTest::addColumn<QString>("change");
    QTest::newRow("folder writable by all") << "chmod 777 @F";
    QTest::newRow("folder writable by its group") << "chmod 775 @F";
    QTest::newRow("folder of another user") << "chown 65534 @F";
    QTest::newRow("script writable by all") << "chmod 777 @S";
    QTest::newRow("script of another user") << "chown 65534 @S";
    // The script is replaced by a symbolic link to a renamed copy.
    QTest::newRow("script is a link") << "mv @S @S.real && ln -s @S.real @S";
    QTest::newRow("shared file writable by all") << "chmod 666 @F/shortcut-common.sh";
}

void HelperServiceTest::scriptsOthersCanChangeNeverRun()
{
    // The service's script folder must be the service's alone: once anybody
    // else could change a script, it is not run.
    QFETCH(QString, change);
    // Only the shared-file row uses rmshortcut.sh, which relies on shortcut-common.sh. Every other
    // row changes removeAptlist.sh or its folder.
    const bool shortcut = change.contains(QLatin1String("shortcut-common"));
    const QString script = shortcut ? QStringLiteral("rmshortcut.sh") : QStringLiteral("removeAptlist.sh");
    const QString folder = m_helperd.scriptFolder();
    const QString path = folder + QLatin1Char('/') + script;
    QVERIFY(m_helperd.writeScript(script, kRecordingScript));
    // Placeholders are replaced with the folder and path as they are, without quoting.
    change.replace(QStringLiteral("@F"), folder).replace(QStringLiteral("@S"), path);
    // Runs the change through /bin/sh; exit status 0 means it took effect.
    QCOMPARE(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), change}), 0);

    // rmshortcut.sh gets its three arguments so the text check passes, and the refusal can only
    // come from the change.
    const QString line = shortcut ? scriptLine(QStringLiteral("/opt/swcenter"), script,
                                               {QStringLiteral("root"), QStringLiteral("a.desktop"),
                                                m_helperd.filePath(QStringLiteral("desk"))})
                                  : scriptLine(QStringLiteral("/opt/swcenter"), script);
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(QStringLiteral("execShell"), {line}), QStringLiteral("no"));
    // "script not run: " shows the refusal came from the file check, not the text check.
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("script not run: "), mark));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".ran")));

    // Undoes every row's change in one command: folder mode and owner back, the script and any
    // renamed copy removed, and the shared file back to 755. rm -f does not fail when a file is
    // missing.
    const QString restore = QStringLiteral("chmod 755 '%1' && chown 0:0 '%1' && rm -f '%2' '%2.real' && chmod 755 '%1/shortcut-common.sh'")
                                .arg(folder, path);
    QCOMPARE(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), restore}), 0);
    // Writes the original script again after rm removed it.
    QVERIFY(m_helperd.restoreScript(script));
    // The folder is usable again: a normal call succeeds.
    QCOMPARE(callText(QStringLiteral("execShell"), {scriptLine(QStringLiteral("/opt/swcenter"),
                                                               QStringLiteral("removeAptlist.sh"))}),
             QStringLiteral("yes"));
}

void HelperServiceTest::shortcutsOnlyForTheCaller()
{
    // An unprivileged caller may have shortcuts made only on its own
    // desktop: a shortcut for root, asked by nobody, is refused unasked.
    QVERIFY(m_helperd.writeScript(QStringLiteral("shortcut.sh"), kRecordingScript));
    // shortcut.sh is now a recorder, so a run would leave shortcut.sh.ran. The line asks for a
    // shortcut on root's desktop.
    const QString line = scriptLine(QStringLiteral("/opt/swcenter"), QStringLiteral("shortcut.sh"),
                                    {QStringLiteral("root"), QStringLiteral("a.desktop"),
                                     QStringLiteral("/usr/share/applications/a.desktop"), QStringLiteral("/root/Desktop")});
    // The request is sent by nobody.
    auto call = startCallAsNobody(QStringLiteral("execShell"), line);
    QVERIFY(call->waitForFinished(30000));
    QCOMPARE(dbusSendReply(*call), QStringLiteral("no"));
    QVERIFY(!QFileInfo::exists(m_helperd.scriptFolder() + QStringLiteral("/shortcut.sh.ran")));
    // The refusal needed no polkit check.
    QCOMPARE(m_polkit.checks(), QList<PolkitStub::Check>());

    // nobody's own shortcut runs with nobody's rights.
    const QString own = scriptLine(QStringLiteral("/opt/swcenter"), QStringLiteral("shortcut.sh"),
                                   {QStringLiteral("nobody"), QStringLiteral("a.desktop"),
                                    QStringLiteral("/usr/share/applications/a.desktop"), QStringLiteral("/nonexistent")});
    // Created by the test and handed to 65534, because the script runs as nobody and must be able
    // to write it.
    const QString record = m_helperd.filePath(QStringLiteral("nobody-record"));
    QVERIFY(HelperdProcess::writeFile(record, QByteArray()));
    QVERIFY(::chown(QFile::encodeName(record).constData(), 65534, 65534) == 0);
    // The replacement records only the user id it runs under.
    QVERIFY(m_helperd.writeScript(QStringLiteral("shortcut.sh"),
                                  "#!/bin/sh\nid -u > '" + record.toUtf8() + "'\n"));
    auto ownCall = startCallAsNobody(QStringLiteral("execShell"), own);
    QVERIFY(ownCall->waitForFinished(30000));
    QCOMPARE(dbusSendReply(*ownCall), QStringLiteral("yes"));
    // 65534 means the script ran with nobody's rights, not root's.
    QCOMPARE(HelperdProcess::readFile(record), QByteArray("65534\n"));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("shortcut.sh")));
}

void HelperServiceTest::scriptThatHangsIsKilled_data()
{
    QTest::addColumn<QByteArray>("script"); // @PID: where it writes its child's process id
    // Both rows leave a sleep 300 in the background. $! is its process id, written to @PID so the
    // test can check that it is gone.
    QTest::newRow("waits for its child")
        << QByteArray("#!/bin/sh\nsleep 300 &\necho $! > '@PID'\nwait\n");
    // A script may stop itself (or be stopped by its caller): it is killed
    // all the same.
    QTest::newRow("stopped") << QByteArray("#!/bin/sh\nsleep 300 &\necho $! > '@PID'\nkill -STOP $$\nwait\n");
}

void HelperServiceTest::scriptThatHangsIsKilled()
{
    QFETCH(QByteArray, script);
    // A script that does not end is killed after the time limit, with what
    // it started, and the caller hears "no". Its standard input is not the
    // service's: a script reading it ends at once.
    m_helperd.stop();
    // The shared service was stopped; this instance waits only 1000 ms for a script, and m_helperd
    // is started again at the end.
    HelperdProcess impatient;
    impatient.setScriptTimeout(1000);
    QVERIFY(impatient.start());
    // The pid file lives in this instance's area, and its path replaces @PID.
    const QString pidFile = impatient.filePath(QStringLiteral("child.pid"));
    QVERIFY(impatient.writeScript(QStringLiteral("removeAptlist.sh"), script.replace("@PID", pidFile.toUtf8())));
    const int mark = impatient.output().size();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(callText(QStringLiteral("execShell"), {removeListsLine()}), QStringLiteral("no"));
    // Far below the 300 s sleep: the call ended at the limit, not when the child finished.
    QVERIFY(timer.elapsed() < 20000);
    QVERIFY(impatient.waitForOutput(QStringLiteral("script killed: still running after 1000 ms"), mark));
    // An empty file would mean the script never wrote its child's pid.
    const QByteArray child = HelperdProcess::readFile(pidFile).trimmed();
    QVERIFY(!child.isEmpty());
    // The background sleep is gone, so the kill reached what the script started, not only the
    // script itself. QTRY retries for up to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(child)), 5000);

    // cat reads until end of input. It ends at once only if its standard input is not an open
    // stream it could block on.
    QVERIFY(impatient.writeScript(QStringLiteral("removeAptlist.sh"), "#!/bin/sh\ncat > /dev/null\n"));
    // "yes" within the 1000 ms limit.
    QCOMPARE(callText(QStringLiteral("execShell"), {removeListsLine()}), QStringLiteral("yes"));
    impatient.stop();
    // Restores the shared service for the following tests; init() checks that it is running.
    QVERIFY(m_helperd.start());
}

namespace {
// The state letter of a process ('T' stopped), or 0 when it is gone.
char processState(pid_t process)
{
    // A /proc stat line reads "pid (name) state ...". The name may itself contain ')', so the last
    // ')' is used.
    const QByteArray stat = HelperdProcess::readFile(QStringLiteral("/proc/%1/stat").arg(process));
    const int end = stat.lastIndexOf(')');
    // The state letter sits two characters after the ')'. In "1234 (sh) T 1", ')' is at index 8
    // and 'T' at index 10. Text without ')' or too short gives 0.
    return end < 0 || end + 2 >= stat.size() ? 0 : stat.at(end + 2);
}
} // namespace

void HelperServiceTest::aStoppedScriptHoldsUpOnlyItsCaller()
{
    // Init runs with the caller's own rights and without a password, so a
    // caller can stop its own script. Only that caller's answers wait:
    // other callers' queries and scripts are served meanwhile, and the
    // caller's next script runs only once the first has ended.
    const QString program = m_helperd.filePath(QStringLiteral("stopped program"));
    QVERIFY(QDir().mkpath(program));
    const QString pidFile = m_helperd.filePath(QStringLiteral("stopped.pid"));
    QFile::remove(pidFile);
    // The replacement writes its own pid, stops itself with SIGSTOP, and exits 0 once continued.
    QVERIFY(m_helperd.writeScript(QStringLiteral("init.sh"),
                                  "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nkill -STOP $$\nexit 0\n"));
    // Makes the other caller's list removal end at once.
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "exit 0\n"));
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 3.1\n"));
    const QString stopperName = QStringLiteral("stopping caller");
    {
        // A second connection, so the bus and the service see a caller distinct from
        // QDBusConnection::systemBus().
        QDBusConnection stopper = QDBusConnection::connectToBus(QDBusConnection::SystemBus, stopperName);
        QVERIFY(stopper.isConnected());
        // Asynchronous, with a 120 s time-out, because it stays pending until the script is
        // continued.
        QDBusPendingCall held = stopper.asyncCall(
            helperCall(QStringLiteral("execShell"), {scriptLine(program, QStringLiteral("init.sh"))}), 120000);
        pid_t script = 0;
        // Waits until the pid file holds a positive pid and /proc shows that process stopped
        // ('T').
        QTRY_VERIFY_WITH_TIMEOUT((script = HelperdProcess::readFile(pidFile).trimmed().toInt()) > 0
                                     && processState(script) == 'T',
                                 10000);

        // Three rounds from the other connection. Each round, a machine query and a script must
        // both come back in under 1 s while the stopped script is held.
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(callText(QStringLiteral("getBIOSVersion")), QStringLiteral("3.1"));
            QCOMPARE(callText(QStringLiteral("execShell"), {removeListsLine()}), QStringLiteral("yes"));
            QVERIFY2(timer.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
        }
        // The caller's next script waits for its first: it has not run
        // when the first goes on, and runs after it.
        const QString order = m_helperd.filePath(QStringLiteral("stopped-order"));
        QFile::remove(order);
        QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"),
                                      "#!/bin/sh\necho next >> '" + order.toUtf8() + "'\n"));
        // A second script call on the stopping caller's connection.
        QDBusPendingCall next =
            stopper.asyncCall(helperCall(QStringLiteral("execShell"), {removeListsLine()}), 120000);
        // One second in which the script would have run if it were not waiting.
        QTest::qWait(1000);
        QVERIFY(!held.isFinished());
        QVERIFY(!next.isFinished());
        QVERIFY(!QFileInfo::exists(order));

        // SIGCONT lets the stopped init.sh continue and exit 0.
        QCOMPARE(::kill(script, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(held.isFinished() && next.isFinished(), 10000);
        QCOMPARE(replyText(held.reply()), QStringLiteral("yes"));
        QCOMPARE(replyText(next.reply()), QStringLiteral("yes"));
        // Exactly one line: the waiting script ran once, after the first.
        QCOMPARE(HelperdProcess::readFile(order), QByteArray("next\n"));
    }
    // Closes the named connection after the block has released the local handle.
    QDBusConnection::disconnectFromBus(stopperName);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("init.sh")));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperServiceTest::eachMethodChecksItsOwnAction_data()
{
    QTest::addColumn<QString>("method");
    // @INIT is replaced with a line for a folder under the test area.
    QTest::addColumn<QString>("argument"); // null: no argument
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("mayAsk");
    const QString d = QStringLiteral("/opt/swcenter");
    // The sources and shortcut rows record mayAsk true; init and both machine queries record
    // false.
    QTest::newRow("repoManage") << "repoManage" << "deb http://a/ b c\n" << kSources << true;
    QTest::newRow("source list removal") << "execShell" << scriptLine(d, "removeAptlist.sh") << kSources << true;
    QTest::newRow("shortcut")
        << "execShell"
        << scriptLine(d, "shortcut.sh", {"root", "a.desktop", "/usr/share/applications/a.desktop", "/root/Desktop"})
        << kShortcuts << true;
    QTest::newRow("shortcut removal") << "execShell"
                                      << scriptLine(d, "rmshortcut.sh", {"root", "a.desktop", "/root/Desktop"})
                                      << kShortcuts << true;
    QTest::newRow("init") << "execShell" << "@INIT" << kInit << false;
    QTest::newRow("getBIOSVersion") << "getBIOSVersion" << QString() << kMachineInfo << false;
    QTest::newRow("getDiskSerialNum") << "getDiskSerialNum" << QString() << kMachineInfo << false;
}

void HelperServiceTest::eachMethodChecksItsOwnAction()
{
    QFETCH(QString, method);
    QFETCH(QString, argument);
    QFETCH(QString, action);
    QFETCH(bool, mayAsk);
    // @INIT needs m_helperd's folder, known only at run time, so it is replaced here.
    if (argument == QLatin1String("@INIT"))
        argument = scriptLine(m_helperd.filePath(QStringLiteral("init-program")), QStringLiteral("init.sh"));
    // Made for every row, though only the init row uses it.
    QDir().mkpath(m_helperd.filePath(QStringLiteral("init-program")));
    // Scripts that just exit 0, so authorized rows do no real work and answer "yes".
    for (const char *script : {"removeAptlist.sh", "shortcut.sh", "rmshortcut.sh"})
        QVERIFY(m_helperd.writeScript(QString::fromLatin1(script), "exit 0\n"));
    // Only this method's action is allowed: the call succeeds, and polkit
    // was asked about that action alone.
    QVERIFY(m_polkit.setAllowed({action}));
    const QString reply = callText(method, argument.isNull() ? QVariantList() : QVariantList{argument});
    // Any answer except "no" or an error counts, since a serial number or version may be empty.
    QVERIFY2(reply != QLatin1String("no") && !reply.startsWith(QLatin1String("<error")), qPrintable(reply));
    // Exactly one check: this action, with the row's mayAsk.
    QCOMPARE(m_polkit.checks(), (QList<PolkitStub::Check>{{action, mayAsk}}));

    // Every other action allowed, this one refused: "no".
    QStringList others = kAllActions;
    // Every other action stays allowed, so a method that checked the wrong action would succeed
    // here.
    others.removeAll(action);
    QVERIFY(m_polkit.setAllowed(others));
    QCOMPARE(callText(method, argument.isNull() ? QVariantList() : QVariantList{argument}), QStringLiteral("no"));
    for (const char *script : {"removeAptlist.sh", "shortcut.sh", "rmshortcut.sh"})
        QVERIFY(m_helperd.restoreScript(QString::fromLatin1(script)));
}

void HelperServiceTest::challengeIsARefusal_data()
{
    // The same rows; the action and mayAsk columns are not fetched by the test.
    eachMethodChecksItsOwnAction_data();
}

void HelperServiceTest::challengeIsARefusal()
{
    // "Not authorized, but the user could authenticate" is not an
    // authorization: nothing is done and the answer is "no".
    QFETCH(QString, method);
    QFETCH(QString, argument);
    // The data folder is removed first, so its absence after the call shows that init did not run.
    const QString program = m_helperd.filePath(QStringLiteral("challenged-program"));
    QDir().mkpath(program);
    QDir(program + QStringLiteral("/data")).removeRecursively();
    if (argument == QLatin1String("@INIT"))
        argument = scriptLine(program, QStringLiteral("init.sh"));
    // Recorders, so a run after a challenge would leave a .ran file.
    for (const char *script : {"removeAptlist.sh", "shortcut.sh", "rmshortcut.sh"})
        QVERIFY(m_helperd.writeScript(QString::fromLatin1(script), kRecordingScript));
    // A version that would be returned if the machine query went through.
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 7.7\n"));
    QVERIFY(allow(false));
    // Every action is answered with a challenge, and none is allowed.
    QVERIFY(m_polkit.setChallenged(kAllActions));
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(method, argument.isNull() ? QVariantList() : QVariantList{argument}),
             QStringLiteral("no"));
    // The log names the result "challenge", and the service answers "no".
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("Authorization result: challenge"), mark));
    for (const char *script : {"removeAptlist.sh", "shortcut.sh", "rmshortcut.sh"}) {
        QVERIFY(!QFileInfo::exists(m_helperd.scriptFolder() + QLatin1Char('/') + QLatin1String(script)
                                   + QStringLiteral(".ran")));
        QVERIFY(m_helperd.restoreScript(QString::fromLatin1(script)));
    }
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("/data")));
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), kOldLocal);
}

void HelperServiceTest::biosVersionIsFirstWord_data()
{
    QTest::addColumn<QByteArray>("dmidecode");
    QTest::addColumn<QString>("reply");
    // The version is the first word after "Version:"; the "(build 3)" after it is dropped.
    QTest::newRow("model with the fglrx rule")
        << QByteArray("# dmidecode 3.4\nBIOS Information\n\tVendor: Example\n"
                      "\tVersion: O09KT-1.07 (build 3)\n\tRelease Date: 01/02/2012\n")
        << "O09KT-1.07";
    QTest::newRow("other model") << QByteArray("BIOS Information\n\tVersion: 1.2.3\n") << "1.2.3";
    // No "Version:" line, or no output at all, gives an empty reply, not "no".
    QTest::newRow("no version line") << QByteArray("BIOS Information\n") << "";
    QTest::newRow("no output") << QByteArray() << "";
    // A 5000-character word; the reply is expected to hold only its first 1023 characters.
    QTest::newRow("very long word") << QByteArray("\tVersion: ") + QByteArray(5000, 'V') + "\n"
                                    << QString(1023, QLatin1Char('V'));
}

void HelperServiceTest::biosVersionIsFirstWord()
{
    QFETCH(QByteArray, dmidecode);
    QFETCH(QString, reply);
    QVERIFY(m_helperd.setDmidecodeOutput(dmidecode));
    QCOMPARE(callText(QStringLiteral("getBIOSVersion")), reply);
}

void HelperServiceTest::biosVersionRefused()
{
    // A version that would be returned if the call were allowed.
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: O09KT\n"));
    QVERIFY(allow(false));
    QCOMPARE(callText(QStringLiteral("getBIOSVersion")), QStringLiteral("no"));
}

void HelperServiceTest::diskSerialWithoutDisk_data()
{
    // device is the content of the file the service treats as the disk device.
    QTest::addColumn<QByteArray>("device"); // empty: no device at all
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("reply");
    QTest::newRow("no device") << QByteArray() << true << "";
    // A regular file in place of a disk yields no serial, so the reply is empty.
    QTest::newRow("not a disk") << QByteArray("plain file") << true << "";
    // A refusal gives "no", which differs from the empty reply of an allowed call with no disk.
    QTest::newRow("refused") << QByteArray() << false << "no";
}

void HelperServiceTest::diskSerialWithoutDisk()
{
    QFETCH(QByteArray, device);
    QFETCH(bool, allowed);
    QFETCH(QString, reply);
    // Removed first, so the "no device" rows start without the file.
    QFile::remove(m_helperd.diskDevice());
    if (!device.isEmpty())
        QVERIFY(HelperdProcess::writeFile(m_helperd.diskDevice(), device));
    QVERIFY(allow(allowed));
    QCOMPARE(callText(QStringLiteral("getDiskSerialNum")), reply);
    QFile::remove(m_helperd.diskDevice());
}

void HelperServiceTest::callsCompleteInTheOrderOfTheirAuthorizations()
{
    QVERIFY(m_polkit.holdChecks(true));
    // A second named connection, acting as a second caller.
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                                           QStringLiteral("second caller"));
    QVERIFY(second.isConnected());
    const QString marker = m_helperd.filePath(QStringLiteral("second-caller-marker"));
    // The later call's script creates this marker, showing that it ran.
    QVERIFY(m_helperd.writeScript(QStringLiteral("rmshortcut.sh"), touchScript(marker)));
    const QString networkText = QStringLiteral("deb http://first.example/ x y\n");

    QDBusPendingCall first = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("repoManage"), {networkText}), 20000);
    QVERIFY(m_polkit.waitForHeldChecks(1));
    QDBusPendingCall later = second.asyncCall(
        helperCall(QStringLiteral("execShell"), {removeShortcutLine()}), 20000);
    QVERIFY(m_polkit.waitForHeldChecks(2));

    // While both wait, the service still answers other callers.
    const QDBusMessage introspect = second.call(
        helperCall(QStringLiteral("Introspect"), {}, QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.Introspectable")),
        QDBus::Block, 5000);
    // Introspection is answered while two checks are pending, so the service is not blocked
    // waiting for them.
    QCOMPARE(introspect.type(), QDBusMessage::ReplyMessage);

    // The later call is authorized first and finishes first.
    QVERIFY(m_polkit.releaseNewestCheck());
    // The newest held check belongs to the later call.
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QCOMPARE(replyText(later.reply()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    // The first call is still waiting, and its list has not been written.
    QVERIFY(!first.isFinished());
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);

    // The remaining check, the first call's.
    QVERIFY(m_polkit.releaseNewestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 10000);
    QCOMPARE(replyText(first.reply()), QStringLiteral("yes"));
    // Only now is the network list rewritten.
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), networkText.toUtf8());
    QFile::remove(marker);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("rmshortcut.sh")));
    QDBusConnection::disconnectFromBus(QStringLiteral("second caller"));
}

void HelperServiceTest::longAuthorizationStillCompletesTheOperation()
{
    // The caller gives up (its time-out is shorter than the user's answer);
    // the service still acts once the authorization arrives.
    QVERIFY(m_polkit.holdChecks(true));
    const QString text = QStringLiteral("deb file:///media/late/ ./\n");
    // A 500 ms block, far shorter than the held check.
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("repoManage"), {text}), QDBus::Block, 500);
    // NoReply is the caller's own time-out; the service has not answered.
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    QVERIFY(m_polkit.waitForHeldChecks(1));
    QVERIFY(m_polkit.releaseAllChecks());
    // The service writes the local list after the caller gave up. QTRY polls for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(HelperdProcess::readFile(m_helperd.localList()), text.toUtf8(), 10000);
}

void HelperServiceTest::tooManyWaitingChecksAreRefused()
{
    // Past a fixed number of waiting checks of one user, that user's further
    // calls are refused at once instead of queueing without bound.
    const int maxWaiting = kWaitingPerUser;
    const QString marker = m_helperd.filePath(QStringLiteral("one-too-many-marker"));
    // exit 0, so the queued calls answer "yes" once released. rmshortcut.sh's marker shows whether
    // the call over the limit ran.
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "exit 0\n"));
    QVERIFY(m_helperd.writeScript(QStringLiteral("rmshortcut.sh"), touchScript(marker)));
    QVERIFY(m_polkit.holdChecks(true));
    QList<QDBusPendingCall> waiting;
    // kWaitingPerUser calls (16), all from one user on one connection.
    for (int i = 0; i < maxWaiting; ++i)
        waiting << QDBusConnection::systemBus().asyncCall(
            helperCall(QStringLiteral("execShell"), {removeListsLine()}), 30000);
    // All 16 checks are held; the wait allows up to 15 s.
    QVERIFY(m_polkit.waitForHeldChecks(maxWaiting, 15000));

    // The 17th call from this user is answered "no" at once.
    QCOMPARE(callText(QStringLiteral("execShell"), {removeShortcutLine()}),
             QStringLiteral("no"));
    // Still 16 held, so no check was started for the refused call.
    QCOMPARE(m_polkit.heldCheckCount(), maxWaiting);

    QVERIFY(m_polkit.releaseAllChecks());
    for (QDBusPendingCall &call : waiting) {
        call.waitForFinished();
        QCOMPARE(replyText(call.reply()), QStringLiteral("yes"));
    }
    // The refused call never ran its script.
    QVERIFY(!QFileInfo::exists(marker));
    // Once they are answered, new calls are checked again.
    QVERIFY(m_polkit.holdChecks(false));
    // Once the queued calls are answered, the same user's calls are served again.
    QCOMPARE(callText(QStringLiteral("execShell"), {removeListsLine()}), QStringLiteral("yes"));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("rmshortcut.sh")));
}

void HelperServiceTest::aWaitingCheckDoesNotHoldUpOlderCalls()
{
    // A call is answered as soon as its own check is, however many newer
    // calls still wait for theirs.
    QVERIFY(m_polkit.holdChecks(true));
    const QString marker = m_helperd.filePath(QStringLiteral("older-call-marker"));
    // older runs rmshortcut.sh, which creates the marker; newer runs removeAptlist.sh.
    QVERIFY(m_helperd.writeScript(QStringLiteral("rmshortcut.sh"), touchScript(marker)));
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "exit 0\n"));
    QDBusPendingCall older = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("execShell"), {removeShortcutLine()}), 30000);
    // older's check is held before newer is sent, so it is the oldest held check.
    QVERIFY(m_polkit.waitForHeldChecks(1));
    QDBusPendingCall newer = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("execShell"), {removeListsLine()}), 30000);
    QVERIFY(m_polkit.waitForHeldChecks(2));

    // Releases older's check only.
    QVERIFY(m_polkit.releaseOldestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(older.isFinished(), 10000);
    QCOMPARE(replyText(older.reply()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    // newer still waits, yet older was answered.
    QVERIFY(!newer.isFinished());

    QVERIFY(m_polkit.releaseAllChecks());
    newer.waitForFinished();
    QCOMPARE(replyText(newer.reply()), QStringLiteral("yes"));
    QFile::remove(marker);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("rmshortcut.sh")));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperServiceTest::anotherUsersWaitingChecksNeitherDelayNorRefuse()
{
    // setpriv must be able to switch to uid 65534, which needs root.
    if (::geteuid() != 0)
        QSKIP("needs root to call as a second user");
    QVERIFY(m_polkit.holdChecks(true));
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 2.5\n"));
    const QString marker = m_helperd.filePath(QStringLiteral("first-user-marker"));
    QVERIFY(m_helperd.writeScript(QStringLiteral("rmshortcut.sh"), touchScript(marker)));
    QVERIFY(m_helperd.writeScript(QStringLiteral("removeAptlist.sh"), "exit 0\n"));
    // This user's call is held first, so its check is the oldest.
    QDBusPendingCall own = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("execShell"), {removeShortcutLine()}), 60000);
    QVERIFY(m_polkit.waitForHeldChecks(1));

    // The other user keeps a full share of checks waiting and asks once more:
    // that one call is refused at once, without asking polkit.
    std::vector<std::unique_ptr<QProcess>> others;
    // kWaitingPerUser + 1 calls from nobody, 17 in all against the limit of 16; one of them should
    // be refused.
    for (int i = 0; i <= kWaitingPerUser; ++i) {
        others.push_back(startCallAsNobody(QStringLiteral("execShell"), removeListsLine()));
        QVERIFY(others.back()->waitForStarted(5000));
    }
    // 1 of this user's plus 16 of nobody's are held; the extra call got no check.
    QVERIFY(m_polkit.waitForHeldChecks(1 + kWaitingPerUser, 15000));
    QProcess *refused = nullptr;
    // Polls until one of nobody's dbus-send processes has ended. That is the refused call, since
    // all the others wait on held checks.
    QTRY_VERIFY_WITH_TIMEOUT(
        (refused = [&others]() -> QProcess * {
             for (const auto &other : others)
                 if (other->state() == QProcess::NotRunning)
                     return other.get();
             return nullptr;
         }()) != nullptr,
        15000);
    // The process that ended got "no".
    QCOMPARE(dbusSendReply(*refused), QStringLiteral("no"));

    // This user is still checked, and each of their calls is answered as
    // soon as its own check is, while the other user's checks all wait.
    QDBusPendingCall ownLater = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("getBIOSVersion")), 60000);
    // 18 held: this user's second check was made even though nobody has 16 waiting.
    QVERIFY(m_polkit.waitForHeldChecks(2 + kWaitingPerUser));
    // The oldest held check is this user's first call.
    QVERIFY(m_polkit.releaseOldestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(own.isFinished(), 10000);
    QCOMPARE(replyText(own.reply()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    // The newest is ownLater's; nobody's checks all still wait.
    QVERIFY(m_polkit.releaseNewestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(ownLater.isFinished(), 10000);
    QCOMPARE(replyText(ownLater.reply()), QStringLiteral("2.5"));
    // Exactly nobody's 16 remain.
    QCOMPARE(m_polkit.heldCheckCount(), kWaitingPerUser);

    QVERIFY(m_polkit.releaseAllChecks());
    // Counts the nobody calls that were held. Once released, all 16 must answer yes.
    int answeredYes = 0;
    for (const auto &other : others) {
        // The refused process has already ended; the others get 30 s.
        QVERIFY(other->state() == QProcess::NotRunning || other->waitForFinished(30000));
        if (other.get() != refused && dbusSendReply(*other) == QLatin1String("yes"))
            ++answeredYes;
    }
    QCOMPARE(answeredYes, kWaitingPerUser);
    QFile::remove(marker);
    QVERIFY(m_helperd.restoreScript(QStringLiteral("rmshortcut.sh")));
    QVERIFY(m_helperd.restoreScript(QStringLiteral("removeAptlist.sh")));
}

void HelperServiceTest::unansweredCheckGivesUp()
{
    // A check nobody answers ends after the service's time-out as a refusal
    // and frees the caller's share; a late answer changes nothing.
    m_helperd.stop();
    // An instance that gives up on a check after 1500 ms; the shared service is restarted at the
    // end.
    HelperdProcess impatient;
    impatient.setCheckTimeout(1500);
    QVERIFY(impatient.start());
    // The check is held, so it is never answered in time.
    QVERIFY(m_polkit.holdChecks(true));
    const QString marker = impatient.filePath(QStringLiteral("late-answer-marker"));
    QVERIFY(impatient.writeScript(QStringLiteral("rmshortcut.sh"), touchScript(marker)));
    const int mark = impatient.output().size();
    // A 60 s block, so the "no" must come from the service's own time-out well before it.
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("execShell"), {removeShortcutLine()}), QDBus::Block,
        60000);
    QCOMPARE(replyText(reply), QStringLiteral("no"));
    QVERIFY(impatient.waitForOutput(QStringLiteral("Error checking authorization: no answer in time"),
                                    mark));

    // A late answer to the held check.
    QVERIFY(m_polkit.releaseAllChecks());
    QVERIFY(m_polkit.holdChecks(false));
    // The same caller is served again, so the timed-out check no longer counts against its share.
    QCOMPARE(callText(QStringLiteral("execShell"), {removeListsLine()}), QStringLiteral("yes"));
    // The late answer did not run the refused call's script. This is checked after a further call,
    // which gave the service time to act on the answer.
    QVERIFY(!QFileInfo::exists(marker));
    impatient.stop();
    QVERIFY(m_helperd.start());
}

void HelperServiceTest::hugeArgumentsAreLoggedAsExcerpts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("prefix");
    // prefix is the text the service logs before each method's argument.
    QTest::newRow("repoManage") << "repoManage" << "repository:";
    QTest::newRow("execShell") << "execShell" << "########shell:";
}

void HelperServiceTest::hugeArgumentsAreLoggedAsExcerpts()
{
    // Logged before authorization, so any caller chooses what is logged:
    // 1 MiB of non-ASCII text shows as an excerpt with its length, not
    // converted whole (which would hold the service for minutes).
    QFETCH(QString, method);
    QFETCH(QString, prefix);
    // Refused, so only the logging is exercised.
    QVERIFY(allow(false));
    // Each of the 350000 characters takes 3 bytes in UTF-8, and 350000 × 3 = 1050000, the length
    // the log must state.
    const QString text = QString(350000, QChar(0x8f6f)); // 1,050,000 bytes in UTF-8
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(method, {text}), QStringLiteral("no"));
    // The excerpt ends with "..." and the argument's UTF-8 length in bytes.
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("... (1050000 bytes)"), mark));
    QVERIFY(m_helperd.output().indexOf(prefix, mark) >= 0);
    // Fewer than 20000 characters logged since the mark, where the whole argument would be over a
    // million.
    QVERIFY(m_helperd.output().size() - mark < 20000);
}

// Runs the tests under a QCoreApplication, whose event loop the QTRY macros, qWait and the
// asynchronous D-Bus calls need.
QTEST_GUILESS_MAIN(HelperServiceTest)
#include "HelperServiceTest.moc"
