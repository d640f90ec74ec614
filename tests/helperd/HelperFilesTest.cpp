// The files delivered with the helper: its polkit action, and its bus policy
// on a bus with the machine's default rules.

#include "HelperdProcess.h"
#include "PolkitStub.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const char kService[] = "org.polkit.orbsoftwarecenter";

QDomDocument readXml(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}
} // namespace

class HelperFilesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void actionAsksForAnAdministrator();
    void onlyRootOwnsTheName();
    void anyUserMayCallTheInterface_data();
    void anyUserMayCallTheInterface();

private:
    bool startPolicyBus();
    // Runs dbus-send on the policy bus as the user "nobody".
    QString sendAsNobody(const QStringList &arguments, bool *ok);

    QTemporaryDir m_busDir;
    QString m_address;
    qint64 m_busPid = 0;
    PolkitStub m_polkit;
    HelperdProcess m_helperd;
};

void HelperFilesTest::initTestCase()
{
    QVERIFY(startPolicyBus());
    QVERIFY(m_polkit.start());
    QVERIFY(m_polkit.allowAll(true));
    // Root may own the name under the helper's policy.
    QVERIFY(m_helperd.start());
}

void HelperFilesTest::cleanupTestCase()
{
    m_helperd.stop();
    m_polkit.stop();
    if (m_busPid > 0)
        ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
}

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

void HelperFilesTest::actionAsksForAnAdministrator()
{
    const QDomDocument policy = readXml(QStringLiteral(SWC_HELPERD_ACTION_FILE));
    const QDomElement action = policy.documentElement().firstChildElement(QStringLiteral("action"));
    QCOMPARE(action.attribute(QStringLiteral("id")),
             QStringLiteral("org.polkit.orbsoftwarecenter.repoManage"));
    const QDomElement defaults = action.firstChildElement(QStringLiteral("defaults"));
    QCOMPARE(defaults.firstChildElement(QStringLiteral("allow_active")).text(),
             QStringLiteral("auth_admin_keep"));
    QCOMPARE(defaults.firstChildElement(QStringLiteral("allow_inactive")).text(),
             QStringLiteral("auth_admin"));
    QCOMPARE(defaults.firstChildElement(QStringLiteral("allow_any")).text(),
             QStringLiteral("auth_admin"));
    QVERIFY(!action.firstChildElement(QStringLiteral("description")).text().isEmpty());
    QVERIFY(!action.firstChildElement(QStringLiteral("message")).text().isEmpty());
}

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

void HelperFilesTest::anyUserMayCallTheInterface_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // empty: the bus refuses
    QTest::newRow("getBIOSVersion") << "org.polkit.orbsoftwarecenter.interface.getBIOSVersion"
                                    << QStringList() << "string \"7.7.7\"";
    QTest::newRow("execShell") << "org.polkit.orbsoftwarecenter.interface.execShell"
                               << QStringList{"string:exit 0"} << "string \"yes\"";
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
    QVERIFY(m_helperd.setDmidecodeOutput("\tVersion: 7.7.7\n"));
    bool ok = false;
    const QString output = sendAsNobody(
        QStringList{QStringLiteral("--dest=") + QLatin1String(kService), QStringLiteral("/"), member}
            + arguments,
        &ok);
    if (answer.isEmpty()) {
        QVERIFY2(!ok && output.contains(QLatin1String("AccessDenied")), qPrintable(output));
    } else {
        QVERIFY2(ok, qPrintable(output));
        QVERIFY2(output.contains(answer), qPrintable(output));
    }
}

QTEST_GUILESS_MAIN(HelperFilesTest)
#include "HelperFilesTest.moc"
