// The files delivered with the helper: its polkit action, and its bus policy
// on a bus with the machine's default rules.

#include "HelperdProcess.h"
#include "PolkitStub.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const char kService[] = "org.polkit.orbsoftwarecenter";

// Parses the XML file at path. If the file cannot be opened or parsed, the document comes back
// null, so callers find no action elements and their checks fail instead of crashing.
QDomDocument readXml(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}
} // namespace

// Sets up, once for all test functions, a private system bus loaded with the helper's bus policy,
// a polkit stub set to allow every check, and the helper itself. The tests then read the polkit
// action file as XML and try calls on that bus as an unprivileged user.
class HelperFilesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void eachActionAsksAsMuchAsItsWork_data();
    void eachActionAsksAsMuchAsItsWork();
    void everyActionSaysWhatWillBeDone();
    void onlyRootOwnsTheName();
    void anyUserMayCallTheInterface_data();
    void anyUserMayCallTheInterface();

private:
    bool startPolicyBus();
    // Runs dbus-send on the policy bus as the user "nobody".
    QString sendAsNobody(const QStringList &arguments, bool *ok);

    // Holds the bus socket and the generated bus.conf. It must grant others search rights, which
    // startPolicyBus sets before anything is written into it.
    QTemporaryDir m_busDir;
    // Address printed by dbus-daemon. It is also exported as DBUS_SYSTEM_BUS_ADDRESS, so any later
    // --system client reaches this bus and not the machine's own.
    QString m_address;
    // Pid of the forked daemon. It stays 0 when the bus never started, and cleanupTestCase then
    // sends no signal.
    qint64 m_busPid = 0;
    PolkitStub m_polkit;
    HelperdProcess m_helperd;
};

// The bus starts first, so DBUS_SYSTEM_BUS_ADDRESS is already set when the polkit stub and the
// helper start. A failed QVERIFY here ends the whole run, and no test function executes.
void HelperFilesTest::initTestCase()
{
    QVERIFY(startPolicyBus());
    QVERIFY(m_polkit.start());
    QVERIFY(m_polkit.allowAll(true));
    // Root may own the name under the helper's policy.
    QVERIFY(m_helperd.start());
}

// Stops in the reverse order of start. The daemon was started with --fork, so no QProcess owns it,
// and it has to be ended through the pid it printed.
void HelperFilesTest::cleanupTestCase()
{
    m_helperd.stop();
    m_polkit.stop();
    if (m_busPid > 0)
        ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
}

// Fills the template's @SOCKET@ and @HELPERD_POLICY@ placeholders, writes bus.conf into the
// temporary folder and runs dbus-daemon on it. Returns false if the template is unreadable, the
// config cannot be written, the daemon does not finish within 10 s or exits non-zero, or it prints
// fewer than two lines.
bool HelperFilesTest::startPolicyBus()
{
    // The user "nobody" must reach the socket.
    QFile::setPermissions(m_busDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadGroup | QFile::ExeGroup
                                              | QFile::ReadOther | QFile::ExeOther);
    QFile templ(QStringLiteral(SWC_HELPERD_TEST_DIR "/helperd-policy-bus.conf.in"));
    if (!templ.open(QIODevice::ReadOnly))
        return false;
    QString config = QString::fromUtf8(templ.readAll());
    config.replace(QStringLiteral("@SOCKET@"), m_busDir.filePath(QStringLiteral("socket")));
    config.replace(QStringLiteral("@HELPERD_POLICY@"), QStringLiteral(SWC_HELPERD_BUS_POLICY));
    const QString configPath = m_busDir.filePath(QStringLiteral("bus.conf"));
    if (!HelperdProcess::writeFile(configPath, config.toUtf8()))
        return false;

    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--fork"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    // With --fork, the launched process exits while the daemon keeps running. A clean exit within
    // 10 s is therefore the signal to go on, and on failure stderr is logged.
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        qWarning() << daemon.readAllStandardError();
        return false;
    }
    const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return false;
    m_address = lines.at(0).trimmed();
    m_busPid = lines.at(1).trimmed().toLongLong();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

// Merges stderr into stdout, so a bus error such as AccessDenied shows up in the returned text.
// *ok is true only if dbus-send finishes within 15 s, exits normally and returns 0. setpriv sets
// real and effective uid and gid to 65534 and drops supplementary groups before it runs dbus-send.
QString HelperFilesTest::sendAsNobody(const QStringList &arguments, bool *ok)
{
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.start(QStringLiteral("setpriv"),
               QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("dbus-send"),
                           QStringLiteral("--system"), QStringLiteral("--print-reply"),
                           QStringLiteral("--reply-timeout=10000")}
                   + arguments);
    *ok = send.waitForFinished(15000) && send.exitStatus() == QProcess::NormalExit
       && send.exitCode() == 0;
    return QString::fromUtf8(send.readAll());
}

// Each row names an action id and the exact text expected in its three default elements.
// auth_admin_keep lets one admin authorization on shortcuts cover later requests for a while, as
// polkit defines it.
void HelperFilesTest::eachActionAsksAsMuchAsItsWork_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("defaults"); // allow_any, allow_inactive, allow_active
    // Source changes: an administrator every time, nothing kept.
    QTest::newRow("sources") << "org.polkit.orbsoftwarecenter.repoManage"
                             << QStringList{"auth_admin", "auth_admin", "auth_admin"};
    QTest::newRow("shortcuts") << "org.polkit.orbsoftwarecenter.shortcut"
                               << QStringList{"auth_admin", "auth_admin", "auth_admin_keep"};
    // Work with the caller's own rights, and facts /sys shows anyway: the
    // active session, without a prompt.
    QTest::newRow("init") << "org.polkit.orbsoftwarecenter.init" << QStringList{"no", "no", "yes"};
    QTest::newRow("machine facts") << "org.polkit.orbsoftwarecenter.machineInfo"
                                   << QStringList{"no", "no", "yes"};
}

// Scans every action element for the id, and if the id occurs twice the last one wins. A missing
// defaults element or child yields empty strings, which then fail the comparison.
void HelperFilesTest::eachActionAsksAsMuchAsItsWork()
{
    QFETCH(QString, action);
    QFETCH(QStringList, defaults);
    const QDomDocument policy = readXml(QStringLiteral(SWC_HELPERD_ACTION_FILE));
    QDomElement found;
    for (QDomElement element = policy.documentElement().firstChildElement(QStringLiteral("action"));
         !element.isNull(); element = element.nextSiblingElement(QStringLiteral("action"))) {
        if (element.attribute(QStringLiteral("id")) == action)
            found = element;
    }
    QVERIFY2(!found.isNull(), qPrintable(action));
    const QDomElement settings = found.firstChildElement(QStringLiteral("defaults"));
    QStringList actual;
    for (const char *name : {"allow_any", "allow_inactive", "allow_active"})
        actual << settings.firstChildElement(QLatin1String(name)).text();
    QCOMPARE(actual, defaults);
}

void HelperFilesTest::everyActionSaysWhatWillBeDone()
{
    // Four actions, each with its own description and message (English and
    // Chinese), so a prompt never hides what it is for.
    const QDomDocument policy = readXml(QStringLiteral(SWC_HELPERD_ACTION_FILE));
    // Gathers every description and message across all actions, so the same wording in any two
    // places fails the test.
    QSet<QString> texts;
    int actions = 0;
    for (QDomElement action = policy.documentElement().firstChildElement(QStringLiteral("action"));
         !action.isNull(); action = action.nextSiblingElement(QStringLiteral("action"))) {
        ++actions;
        for (const char *tag : {"description", "message"}) {
            QStringList languages;
            for (QDomElement text = action.firstChildElement(QLatin1String(tag)); !text.isNull();
                 text = text.nextSiblingElement(QLatin1String(tag))) {
                QVERIFY(!text.text().trimmed().isEmpty());
                QVERIFY2(!texts.contains(text.text()), qPrintable(text.text()));
                texts.insert(text.text());
                languages << text.attribute(QStringLiteral("xml:lang"));
            }
            // Each tag must appear exactly twice, first without xml:lang and then with zh_CN. A
            // third translation or a swapped order fails.
            QCOMPARE(languages, (QStringList{QString(), QStringLiteral("zh_CN")}));
        }
    }
    // Counts every action element, not only the four rows checked above, so an extra action also
    // fails.
    QCOMPARE(actions, 4);
}

// Asks the bus itself to give the helper's name to nobody, with request flags 0. The call has to
// fail with AccessDenied; a timeout or any other failure does not pass.
void HelperFilesTest::onlyRootOwnsTheName()
{
    bool ok = false;
    const QString output = sendAsNobody(
        {QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
         QStringLiteral("org.freedesktop.DBus.RequestName"),
         QStringLiteral("string:org.polkit.orbsoftwarecenter"), QStringLiteral("uint32:0")},
        &ok);
    QVERIFY2(!ok, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("AccessDenied")), qPrintable(output));
}

// Each row calls one member as nobody. A non-empty answer is text that must appear in the
// --print-reply output. The last row shows that the policy does not open
// org.freedesktop.DBus.Properties on the helper.
void HelperFilesTest::anyUserMayCallTheInterface_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // empty: the bus refuses
    QTest::newRow("getBIOSVersion") << "org.polkit.orbsoftwarecenter.interface.getBIOSVersion"
                                    << QStringList() << "string \"7.7.7\"";
    QTest::newRow("execShell") << "org.polkit.orbsoftwarecenter.interface.execShell"
                               << QStringList{"string:sh '/opt/swcenter/removeAptlist.sh'"}
                               << "string \"yes\"";
    QTest::newRow("Introspect") << "org.freedesktop.DBus.Introspectable.Introspect"
                                << QStringList() << "<node>";
    QTest::newRow("other interface") << "org.freedesktop.DBus.Properties.GetAll"
                                     << QStringList{"string:x"} << QString();
}

void HelperFilesTest::anyUserMayCallTheInterface()
{
    QFETCH(QString, member);
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    // Stubs dmidecode's output with a single Version line. The getBIOSVersion row expects 7.7.7
    // from it, and the stub is set again before every row.
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 7.7.7\n"));
    bool ok = false;
    const QString output = sendAsNobody(
        QStringList{QStringLiteral("--dest=") + QLatin1String(kService), QStringLiteral("/"), member}
            + arguments,
        &ok);
    // Denial needs both a failed dbus-send and AccessDenied in the text, so a crash or a timeout
    // does not count as a refusal.
    if (answer.isEmpty()) {
        QVERIFY2(!ok && output.contains(QLatin1String("AccessDenied")), qPrintable(output));
    } else {
        QVERIFY2(ok, qPrintable(output));
        QVERIFY2(output.contains(answer), qPrintable(output));
    }
}

QTEST_GUILESS_MAIN(HelperFilesTest)
#include "HelperFilesTest.moc"
