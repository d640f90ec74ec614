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

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const char kService[] = "org.polkit.orbsoftwarecenter";
const char kInterface[] = "org.polkit.orbsoftwarecenter.interface";
const char kAction[] = "org.polkit.orbsoftwarecenter.repoManage";
const QByteArray kOldNetwork = "deb http://old.example/ stable main\n";
const QByteArray kOldLocal = "deb file:///media/old/ ./\n";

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
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("<error %1: %2>").arg(reply.errorName(), reply.errorMessage());
    return reply.arguments().value(0).toString();
}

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
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QStringLiteral("dbus-send"),
                          QStringLiteral("--system"), QStringLiteral("--print-reply"),
                          QStringLiteral("--reply-timeout=120000"),
                          QStringLiteral("--dest=") + QLatin1String(kService), QStringLiteral("/"),
                          QLatin1String(kInterface) + QLatin1Char('.') + method};
    if (!argument.isNull())
        arguments << QStringLiteral("string:") + argument;
    process->start(QStringLiteral("setpriv"), arguments);
    return process;
}

// The string a finished dbus-send printed as the reply, or its error text.
QString dbusSendReply(QProcess &process)
{
    const QString output = QString::fromUtf8(process.readAll());
    const QRegularExpression reply(QStringLiteral("string \"([^\"]*)\""));
    const QRegularExpressionMatch match = reply.match(output);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<error: %1>").arg(output);
}

QStringList expectedListFolder(bool withLocal)
{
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

    void execShellReportsExitStatus_data();
    void execShellReportsExitStatus();
    void execShellRunsTheLineAsGiven();
    void execShellRefusedNeverRuns();
    void execShellHugeCommandFailsCleanly();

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
    QVERIFY(m_bus.start());
    QVERIFY(m_polkit.start());
    QVERIFY(m_helperd.start());
}

void HelperServiceTest::init()
{
    QVERIFY(m_helperd.isRunning());
    QVERIFY(m_polkit.holdChecks(false));
    QVERIFY(m_polkit.allowAll(false));
    QVERIFY(allow(true));
    QDir(m_helperd.listFolder()).mkpath(QStringLiteral("."));
    QVERIFY(HelperdProcess::writeFile(m_helperd.networkList(), kOldNetwork));
    QVERIFY(HelperdProcess::writeFile(m_helperd.localList(), kOldLocal));
}

void HelperServiceTest::cleanupTestCase()
{
    m_helperd.stop();
    m_polkit.stop();
    m_bus.stop();
}

bool HelperServiceTest::allow(bool allowed)
{
    return m_polkit.setAllowed(allowed ? QStringList{QString::fromLatin1(kAction)}
                                       : QStringList());
}

void HelperServiceTest::introspectOnAnyPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << QStringLiteral("/");
    QTest::newRow("other object") << QStringLiteral("/org/polkit/orbsoftwarecenter/any");
}

void HelperServiceTest::introspectOnAnyPath()
{
    QFETCH(QString, path);
    QVERIFY(allow(false)); // introspection needs no authorization
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("Introspect"), {}, path,
                   QStringLiteral("org.freedesktop.DBus.Introspectable")),
        QDBus::Block, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString document = reply.arguments().value(0).toString();
    QVERIFY(document.startsWith(QLatin1String(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"")));
    QVERIFY(document.endsWith(QLatin1String("</node>\n")));
}

void HelperServiceTest::introspectionDocumentDescribesTheInterface()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("Introspect"), {}, QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.Introspectable")),
        QDBus::Block, 5000);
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
    QTest::newRow("not in the interface") << QString::fromLatin1(kInterface) << "removeEverything";
    QTest::newRow("other interface") << "org.freedesktop.DBus.Properties" << "GetAll";
}

void HelperServiceTest::unknownMethodGetsErrorReply()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(method, {}, QStringLiteral("/"), interface), QDBus::Block, 10000);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    // An error from the service itself, not the caller's own time-out.
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
}

void HelperServiceTest::wrongArgumentsGetErrorReply()
{
    QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("execShell"), {42}), QDBus::Block, 10000);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    reply = QDBusConnection::systemBus().call(helperCall(QStringLiteral("repoManage")),
                                              QDBus::Block, 10000);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), kOldLocal);
}

void HelperServiceTest::repoManageWritesOneList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("local");
    QTest::newRow("removable media")
        << QByteArray("deb file:///media/usb0/ ./\n") << true;
    QTest::newRow("folder under /usr")
        << QByteArray("deb [trusted=yes] file:///usr/share/swcenter/repo ./") << true;
    QTest::newRow("media line after a newline")
        << QByteArray("# local\ndeb file:///media/cdrom/ softcenter/\n") << true;
    QTest::newRow("network") << QByteArray("deb http://repo.example/debian bookworm main\n")
                             << false;
    QTest::newRow("empty text") << QByteArray() << false;
    QTest::newRow("no newline at the end") << QByteArray("deb http://a/ b c") << false;
    QTest::newRow("1 MiB") << QByteArray("# ") + QByteArray(1024 * 1024, 'x') + "\n" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("# 软件中心\ndeb http://a/ b c\n").toUtf8()
                               << false;
}

void HelperServiceTest::repoManageWritesOneList()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, local);
    QCOMPARE(callText(QStringLiteral("repoManage"), {QString::fromUtf8(text)}),
             QStringLiteral("yes"));
    if (local) {
        QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), text);
        QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);
    } else {
        QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), text);
        QCOMPARE(HelperdProcess::readFile(m_helperd.localList()), QByteArray());
    }
    const QString written = local ? m_helperd.localList() : m_helperd.networkList();
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(written).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0644u);
    // No temporary file or anything else is left beside the lists.
    QCOMPARE(QDir(m_helperd.listFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             expectedListFolder(true));
}

void HelperServiceTest::repoManageNeverCreatesTheLocalList()
{
    QVERIFY(QFile::remove(m_helperd.localList()));
    QCOMPARE(callText(QStringLiteral("repoManage"), {QStringLiteral("deb http://a/ b c\n")}),
             QStringLiteral("yes"));
    QCOMPARE(QDir(m_helperd.listFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             expectedListFolder(false));
}

void HelperServiceTest::repoManageRefusedLeavesListsUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("network") << QStringLiteral("deb http://evil.example/ x y\n");
    QTest::newRow("local") << QStringLiteral("deb file:///media/evil/ ./\n");
}

void HelperServiceTest::repoManageRefusedLeavesListsUnchanged()
{
    QFETCH(QString, text);
    QVERIFY(allow(false));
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
    QCOMPARE(callText(QStringLiteral("repoManage"), {QStringLiteral("deb http://a/ b c\n")}),
             QStringLiteral("no"));
    QCOMPARE(callText(QStringLiteral("repoManage"), {QStringLiteral("deb file:///media/a/ ./\n")}),
             QStringLiteral("no"));
    QVERIFY(!QFileInfo::exists(m_helperd.listFolder()));
}

void HelperServiceTest::execShellReportsExitStatus_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("exit 0") << "exit 0" << "yes" << "run shell script successfully.";
    QTest::newRow("exit 1") << "exit 1" << "no" << "run shell script fail, script exit code: 1\n";
    QTest::newRow("exit 200") << "exit 200" << "no" << "run shell script fail, script exit code: 200\n";
    QTest::newRow("no such command") << "/nonexistent/command" << "no"
                                     << "run shell script fail, script exit code: 127\n";
    QTest::newRow("killed by a signal") << "kill -KILL $$" << "no" << "exit status = [0]\n";
}

void HelperServiceTest::execShellReportsExitStatus()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, reply);
    QFETCH(QString, line);
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(QStringLiteral("execShell"), {commandLine}), reply);
    QVERIFY2(m_helperd.waitForOutput(line, mark), qPrintable(m_helperd.output().mid(mark)));
    QVERIFY(m_helperd.output().indexOf(QStringLiteral("exit status value = [0x"), mark) >= 0);
}

void HelperServiceTest::execShellRunsTheLineAsGiven()
{
    // Several lines, quoting and a file name with a blank: the shell gets
    // the text exactly.
    const QString first = m_helperd.filePath(QStringLiteral("first marker"));
    const QString second = m_helperd.filePath(QStringLiteral("second"));
    const QString line = QStringLiteral("printf '%s' \"$HOME\" > '%1'\ntouch %2\n").arg(first, second);
    QCOMPARE(callText(QStringLiteral("execShell"), {line}), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
    QVERIFY(QFile::remove(first));
    QVERIFY(QFile::remove(second));
}

void HelperServiceTest::execShellRefusedNeverRuns()
{
    QVERIFY(allow(false));
    const QString marker = m_helperd.filePath(QStringLiteral("refused-marker"));
    QCOMPARE(callText(QStringLiteral("execShell"), {QStringLiteral("touch ") + marker}),
             QStringLiteral("no"));
    QVERIFY(!QFileInfo::exists(marker));
}

void HelperServiceTest::execShellHugeCommandFailsCleanly()
{
    // 1 MiB is more than one shell argument may hold: the shell cannot
    // start, the reply is "no", and the service goes on serving.
    const QString line = QStringLiteral("true ") + QString(1024 * 1024, QLatin1Char('y'));
    QCOMPARE(callText(QStringLiteral("execShell"), {line}), QStringLiteral("no"));
    QCOMPARE(callText(QStringLiteral("execShell"), {QStringLiteral("true")}), QStringLiteral("yes"));
}

void HelperServiceTest::biosVersionIsFirstWord_data()
{
    QTest::addColumn<QByteArray>("dmidecode");
    QTest::addColumn<QString>("reply");
    QTest::newRow("model with the fglrx rule")
        << QByteArray("# dmidecode 3.4\nBIOS Information\n\tVendor: Example\n"
                      "\tVersion: O09KT-1.07 (build 3)\n\tRelease Date: 01/02/2012\n")
        << "O09KT-1.07";
    QTest::newRow("other model") << QByteArray("BIOS Information\n\tVersion: 1.2.3\n") << "1.2.3";
    QTest::newRow("no version line") << QByteArray("BIOS Information\n") << "";
    QTest::newRow("no output") << QByteArray() << "";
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
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: O09KT\n"));
    QVERIFY(allow(false));
    QCOMPARE(callText(QStringLiteral("getBIOSVersion")), QStringLiteral("no"));
}

void HelperServiceTest::diskSerialWithoutDisk_data()
{
    QTest::addColumn<QByteArray>("device"); // empty: no device at all
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("reply");
    QTest::newRow("no device") << QByteArray() << true << "";
    QTest::newRow("not a disk") << QByteArray("plain file") << true << "";
    QTest::newRow("refused") << QByteArray() << false << "no";
}

void HelperServiceTest::diskSerialWithoutDisk()
{
    QFETCH(QByteArray, device);
    QFETCH(bool, allowed);
    QFETCH(QString, reply);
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
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                                           QStringLiteral("second caller"));
    QVERIFY(second.isConnected());
    const QString marker = m_helperd.filePath(QStringLiteral("second-caller-marker"));
    const QString networkText = QStringLiteral("deb http://first.example/ x y\n");

    QDBusPendingCall first = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("repoManage"), {networkText}), 20000);
    QVERIFY(m_polkit.waitForHeldChecks(1));
    QDBusPendingCall later = second.asyncCall(
        helperCall(QStringLiteral("execShell"), {QStringLiteral("touch ") + marker}), 20000);
    QVERIFY(m_polkit.waitForHeldChecks(2));

    // While both wait, the service still answers other callers.
    const QDBusMessage introspect = second.call(
        helperCall(QStringLiteral("Introspect"), {}, QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.Introspectable")),
        QDBus::Block, 5000);
    QCOMPARE(introspect.type(), QDBusMessage::ReplyMessage);

    // The later call is authorized first and finishes first.
    QVERIFY(m_polkit.releaseNewestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QCOMPARE(replyText(later.reply()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    QVERIFY(!first.isFinished());
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), kOldNetwork);

    QVERIFY(m_polkit.releaseNewestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 10000);
    QCOMPARE(replyText(first.reply()), QStringLiteral("yes"));
    QCOMPARE(HelperdProcess::readFile(m_helperd.networkList()), networkText.toUtf8());
    QFile::remove(marker);
    QDBusConnection::disconnectFromBus(QStringLiteral("second caller"));
}

void HelperServiceTest::longAuthorizationStillCompletesTheOperation()
{
    // The caller gives up (its time-out is shorter than the user's answer);
    // the service still acts once the authorization arrives.
    QVERIFY(m_polkit.holdChecks(true));
    const QString text = QStringLiteral("deb file:///media/late/ ./\n");
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("repoManage"), {text}), QDBus::Block, 500);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    QVERIFY(m_polkit.waitForHeldChecks(1));
    QVERIFY(m_polkit.releaseAllChecks());
    QTRY_COMPARE_WITH_TIMEOUT(HelperdProcess::readFile(m_helperd.localList()), text.toUtf8(), 10000);
}

void HelperServiceTest::tooManyWaitingChecksAreRefused()
{
    // Past a fixed number of waiting checks of one user, that user's further
    // calls are refused at once instead of queueing without bound.
    const int maxWaiting = kWaitingPerUser;
    QVERIFY(m_polkit.holdChecks(true));
    QList<QDBusPendingCall> waiting;
    for (int i = 0; i < maxWaiting; ++i)
        waiting << QDBusConnection::systemBus().asyncCall(
            helperCall(QStringLiteral("execShell"), {QStringLiteral("true")}), 30000);
    QVERIFY(m_polkit.waitForHeldChecks(maxWaiting, 15000));

    const QString marker = m_helperd.filePath(QStringLiteral("one-too-many-marker"));
    QCOMPARE(callText(QStringLiteral("execShell"), {QStringLiteral("touch ") + marker}),
             QStringLiteral("no"));
    QCOMPARE(m_polkit.heldCheckCount(), maxWaiting);

    QVERIFY(m_polkit.releaseAllChecks());
    for (QDBusPendingCall &call : waiting) {
        call.waitForFinished();
        QCOMPARE(replyText(call.reply()), QStringLiteral("yes"));
    }
    QVERIFY(!QFileInfo::exists(marker));
    // Once they are answered, new calls are checked again.
    QVERIFY(m_polkit.holdChecks(false));
    QCOMPARE(callText(QStringLiteral("execShell"), {QStringLiteral("true")}), QStringLiteral("yes"));
}

void HelperServiceTest::aWaitingCheckDoesNotHoldUpOlderCalls()
{
    // A call is answered as soon as its own check is, however many newer
    // calls still wait for theirs.
    QVERIFY(m_polkit.holdChecks(true));
    const QString marker = m_helperd.filePath(QStringLiteral("older-call-marker"));
    QDBusPendingCall older = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("execShell"), {QStringLiteral("touch ") + marker}), 30000);
    QVERIFY(m_polkit.waitForHeldChecks(1));
    QDBusPendingCall newer = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("execShell"), {QStringLiteral("true")}), 30000);
    QVERIFY(m_polkit.waitForHeldChecks(2));

    QVERIFY(m_polkit.releaseOldestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(older.isFinished(), 10000);
    QCOMPARE(replyText(older.reply()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    QVERIFY(!newer.isFinished());

    QVERIFY(m_polkit.releaseAllChecks());
    newer.waitForFinished();
    QCOMPARE(replyText(newer.reply()), QStringLiteral("yes"));
    QFile::remove(marker);
}

void HelperServiceTest::anotherUsersWaitingChecksNeitherDelayNorRefuse()
{
    if (::geteuid() != 0)
        QSKIP("needs root to call as a second user");
    QVERIFY(m_polkit.holdChecks(true));
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 2.5\n"));
    const QString marker = m_helperd.filePath(QStringLiteral("first-user-marker"));
    QDBusPendingCall own = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("execShell"), {QStringLiteral("touch ") + marker}), 60000);
    QVERIFY(m_polkit.waitForHeldChecks(1));

    // The other user keeps a full share of checks waiting and asks once more:
    // that one call is refused at once, without asking polkit.
    std::vector<std::unique_ptr<QProcess>> others;
    for (int i = 0; i <= kWaitingPerUser; ++i) {
        others.push_back(startCallAsNobody(QStringLiteral("execShell"), QStringLiteral("true")));
        QVERIFY(others.back()->waitForStarted(5000));
    }
    QVERIFY(m_polkit.waitForHeldChecks(1 + kWaitingPerUser, 15000));
    QProcess *refused = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (refused = [&others]() -> QProcess * {
             for (const auto &other : others)
                 if (other->state() == QProcess::NotRunning)
                     return other.get();
             return nullptr;
         }()) != nullptr,
        15000);
    QCOMPARE(dbusSendReply(*refused), QStringLiteral("no"));

    // This user is still checked, and each of their calls is answered as
    // soon as its own check is, while the other user's checks all wait.
    QDBusPendingCall ownLater = QDBusConnection::systemBus().asyncCall(
        helperCall(QStringLiteral("getBIOSVersion")), 60000);
    QVERIFY(m_polkit.waitForHeldChecks(2 + kWaitingPerUser));
    QVERIFY(m_polkit.releaseOldestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(own.isFinished(), 10000);
    QCOMPARE(replyText(own.reply()), QStringLiteral("yes"));
    QVERIFY(QFileInfo::exists(marker));
    QVERIFY(m_polkit.releaseNewestCheck());
    QTRY_VERIFY_WITH_TIMEOUT(ownLater.isFinished(), 10000);
    QCOMPARE(replyText(ownLater.reply()), QStringLiteral("2.5"));
    QCOMPARE(m_polkit.heldCheckCount(), kWaitingPerUser);

    QVERIFY(m_polkit.releaseAllChecks());
    int answeredYes = 0;
    for (const auto &other : others) {
        QVERIFY(other->state() == QProcess::NotRunning || other->waitForFinished(30000));
        if (other.get() != refused && dbusSendReply(*other) == QLatin1String("yes"))
            ++answeredYes;
    }
    QCOMPARE(answeredYes, kWaitingPerUser);
    QFile::remove(marker);
}

void HelperServiceTest::unansweredCheckGivesUp()
{
    // A check nobody answers ends after the service's time-out as a refusal
    // and frees the caller's share; a late answer changes nothing.
    m_helperd.stop();
    HelperdProcess impatient;
    impatient.setCheckTimeout(1500);
    QVERIFY(impatient.start());
    QVERIFY(m_polkit.holdChecks(true));
    const QString marker = impatient.filePath(QStringLiteral("late-answer-marker"));
    const int mark = impatient.output().size();
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        helperCall(QStringLiteral("execShell"), {QStringLiteral("touch ") + marker}), QDBus::Block,
        60000);
    QCOMPARE(replyText(reply), QStringLiteral("no"));
    QVERIFY(impatient.waitForOutput(QStringLiteral("Error checking authorization: no answer in time"),
                                    mark));

    QVERIFY(m_polkit.releaseAllChecks());
    QVERIFY(m_polkit.holdChecks(false));
    QCOMPARE(callText(QStringLiteral("execShell"), {QStringLiteral("true")}), QStringLiteral("yes"));
    QVERIFY(!QFileInfo::exists(marker));
    impatient.stop();
    QVERIFY(m_helperd.start());
}

void HelperServiceTest::hugeArgumentsAreLoggedAsExcerpts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("prefix");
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
    QVERIFY(allow(false));
    const QString text = QString(350000, QChar(0x8f6f)); // 1,050,000 bytes in UTF-8
    const int mark = m_helperd.output().size();
    QCOMPARE(callText(method, {text}), QStringLiteral("no"));
    QVERIFY(m_helperd.waitForOutput(QStringLiteral("... (1050000 bytes)"), mark));
    QVERIFY(m_helperd.output().indexOf(prefix, mark) >= 0);
    QVERIFY(m_helperd.output().size() - mark < 20000);
}

QTEST_GUILESS_MAIN(HelperServiceTest)
#include "HelperServiceTest.moc"
