// Deployment values: the settings file's elements, the environment over
// them, the defaults, and values that are refused.
#include "base/DeploymentSettings.h"
#include "base/Globals.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt test object whose slots run in declaration order; they share m_dir, a temporary directory
// that lives as long as the object, so every config file written here lands in the same folder.
class TestDeploymentSettings final : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithoutFileOrEnvironment();
    void fileValuesAndEnvironmentOverride();
    void refusedValuesKeepTheEarlierOne_data();
    void refusedValuesKeepTheEarlierOne();
    void installSetsThePageBaseUrl();

private:
    // Builds a settings file by wrapping the given child elements in a config root that always
    // begins with a bCreateDesktop element, and returns the file's path.
    QString writeConfig(const QByteArray &children);
    QTemporaryDir m_dir;
};

QString TestDeploymentSettings::writeConfig(const QByteArray &children)
{
    // The file name is the same on every call, and Truncate replaces the earlier content, so each
    // test sees only the elements it passed.
    const QString path = m_dir.filePath(QStringLiteral("config.xml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n    <bCreateDesktop>yes</bCreateDesktop>\n"
               + children + "</config>\n");
    return path;
}

void TestDeploymentSettings::defaultsWithoutFileOrEnvironment()
{
    // A path that does not exist and an empty environment leave load with nothing but its built-in
    // defaults.
    const DeploymentSettings s = DeploymentSettings::load(m_dir.filePath(QStringLiteral("missing.xml")),
                                                          QProcessEnvironment());
    QCOMPARE(s.serverOrigin, QStringLiteral("http://softcenter.swcenter.local:82"));
    QCOMPARE(s.pageBaseUrl(), QStringLiteral("http://softcenter.swcenter.local:82/softcenter_new"));
    QCOMPARE(s.probeHost, QStringLiteral("softcenter.swcenter.local"));
    QCOMPARE(s.probePort, quint16(8081));
    // The source line uses the repository host on port 83, not the origin's port 82.
    QCOMPARE(s.networkSourceLine(), QStringLiteral("deb http://softcenter.swcenter.local:83/softcenter_new utopic Main\n"));
    QVERIFY(s.catalogueKeyring.isEmpty());
}

void TestDeploymentSettings::fileValuesAndEnvironmentOverride()
{
    // The origin ends in a slash, and the expected value on the next comparison lacks it, so load
    // drops the trailing slash.
    const QString path = writeConfig("<serverOrigin>http://pub.example.org:82/</serverOrigin>\n"
                                     "<probeHost>probe.example.org</probeHost><probePort>9081</probePort>\n"
                                     "<repositoryHost>repo.example.org</repositoryHost>\n"
                                     "<catalogueKeyring>/etc/swcenter/catalogue.gpg</catalogueKeyring>\n");
    const DeploymentSettings fromFile = DeploymentSettings::load(path, QProcessEnvironment());
    QCOMPARE(fromFile.serverOrigin, QStringLiteral("http://pub.example.org:82"));
    QCOMPARE(fromFile.probeHost, QStringLiteral("probe.example.org"));
    QCOMPARE(fromFile.probePort, quint16(9081));
    QCOMPARE(fromFile.networkSourceLine(), QStringLiteral("deb http://repo.example.org:83/softcenter_new utopic Main\n"));
    QCOMPARE(fromFile.catalogueKeyring, QStringLiteral("/etc/swcenter/catalogue.gpg"));

    // Environment variables take precedence over the file, one value at a time; any setting
    // without a variable keeps its file value.
    QProcessEnvironment env;
    env.insert(QStringLiteral("SWC_SERVER_ORIGIN"), QStringLiteral("http://127.0.0.1:4711"));
    env.insert(QStringLiteral("SWC_PROBE_PORT"), QStringLiteral("4712"));
    // The keyring path is normalised, so the "keys/../keys" detour collapses to
    // "/opt/keys/ring.gpg".
    env.insert(QStringLiteral("SWC_CATALOGUE_KEYRING"), QStringLiteral("/opt/keys/../keys/ring.gpg"));
    const DeploymentSettings both = DeploymentSettings::load(path, env);
    QCOMPARE(both.catalogueKeyring, QStringLiteral("/opt/keys/ring.gpg"));
    QCOMPARE(both.serverOrigin, QStringLiteral("http://127.0.0.1:4711"));
    QCOMPARE(both.probePort, quint16(4712));
    QCOMPARE(both.probeHost, QStringLiteral("probe.example.org")); // not overridden
}

// Each row sets one variable to a value load must reject: origins with a path, query or non-http
// scheme, ports outside 1 to 65535 or not numeric, hosts with blanks, slashes or newlines, an
// empty host, and keyrings that are relative or hold a newline.
void TestDeploymentSettings::refusedValuesKeepTheEarlierOne_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("origin with a path") << "SWC_SERVER_ORIGIN" << "http://h:82/x";
    QTest::newRow("origin not http") << "SWC_SERVER_ORIGIN" << "file:///etc";
    QTest::newRow("origin with a query") << "SWC_SERVER_ORIGIN" << "http://h:82?a=b";
    QTest::newRow("port zero") << "SWC_PROBE_PORT" << "0";
    QTest::newRow("port too big") << "SWC_PROBE_PORT" << "70000";
    QTest::newRow("port not a number") << "SWC_PROBE_PORT" << "80a";
    QTest::newRow("host with a blank") << "SWC_REPO_HOST" << "evil host";
    QTest::newRow("host with a slash") << "SWC_REPO_HOST" << "h/../x";
    QTest::newRow("host with a newline") << "SWC_REPO_HOST" << "h\ndeb file:///tmp x/";
    QTest::newRow("empty probe host") << "SWC_PROBE_HOST" << "";
    QTest::newRow("relative keyring") << "SWC_CATALOGUE_KEYRING" << "data/keys.gpg";
    QTest::newRow("keyring with a newline") << "SWC_CATALOGUE_KEYRING" << "/etc/k.gpg\n--no-verify";
}

void TestDeploymentSettings::refusedValuesKeepTheEarlierOne()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QProcessEnvironment env;
    env.insert(variable, value);
    // A default-constructed object serves as the expected result, which holds only while its
    // member values match the defaults load falls back to.
    const DeploymentSettings defaults;
    // With no file, the earlier value is the default, so every field, not just the one the row
    // targets, must come out unchanged.
    const DeploymentSettings s = DeploymentSettings::load(m_dir.filePath(QStringLiteral("missing.xml")), env);
    QCOMPARE(s.serverOrigin, defaults.serverOrigin);
    QCOMPARE(s.probeHost, defaults.probeHost);
    QCOMPARE(s.probePort, defaults.probePort);
    QCOMPARE(s.repositoryHost, defaults.repositoryHost);
    QCOMPARE(s.catalogueKeyring, defaults.catalogueKeyring);
}

void TestDeploymentSettings::installSetsThePageBaseUrl()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("SWC_SERVER_ORIGIN"), QStringLiteral("http://127.0.0.1:4711"));
    // install changes process-wide state: it sets the global serverBaseUrl and the instance that
    // current returns; the empty path means no file is read.
    DeploymentSettings::load(QString(), env).install();
    QCOMPARE(serverBaseUrl, QStringLiteral("http://127.0.0.1:4711/softcenter_new"));
    QCOMPARE(DeploymentSettings::current().serverOrigin, QStringLiteral("http://127.0.0.1:4711"));
}

// Runs the tests without creating a QApplication.
QTEST_APPLESS_MAIN(TestDeploymentSettings)
#include "test_deployment_settings.moc"
