// The self-update check against a local repository that carries the
// program's own package "talsoftcenter" at 1.0 and 1.1. Root only (the
// package is installed for real); run under the shared dpkg lock.
#include "LocalAptRepo.h"

#include "tasks/PkgUpdateManage.h"

#include <QtTest>

#include <unistd.h>

namespace {
// Taken from the class's own constant, so the repository built here and the name that
// checkSelfUpdate looks up are the same package.
const QString kOwn = QString::fromLatin1(PkgUpdateManage::kOwnPackage);
}

class TestPkgUpdateManage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compareVersions_data();
    void compareVersions();
    void notInstalledIsNoUpdate();
    void olderInstalledOffersTheCandidate();
    void candidateEqualToInstalledIsNoUpdate();

private:
    void check(bool *available, QString *version);
    void install(const QString &version);

    LocalAptRepo m_repo;
};

void TestPkgUpdateManage::initTestCase()
{
    // A QSKIP in initTestCase skips every test function of the class, because install() runs
    // apt-get for real and only root may do so.
    if (::geteuid() != 0)
        QSKIP("installs a package: root only");
    // Both versions go into one repository, so that once 1.0 is installed the cache offers 1.1 as
    // the candidate.
    QVERIFY(m_repo.addPackage({kOwn, QStringLiteral("1.0")}));
    QVERIFY(m_repo.addPackage({kOwn, QStringLiteral("1.1")}));
    QVERIFY2(m_repo.publish(LocalAptRepo::Transport::File), qPrintable(m_repo.errorString()));
    QVERIFY(m_repo.update());
    // The package cache of this process sees the repository's lists only.
    qputenv("APT_CONFIG", QFile::encodeName(m_repo.aptConfigPath()));
    // Precondition of notInstalledIsNoUpdate, which runs first because test slots run in the order
    // they are declared.
    QVERIFY(!LocalAptRepo::isInstalled(kOwn));
}

// The outputs are preset to values that the check must overwrite: "untouched" shows whether
// version was written at all. Each call builds a fresh manager, so it reads the cache as it is
// after the latest install().
void TestPkgUpdateManage::check(bool *available, QString *version)
{
    *available = false;
    *version = QStringLiteral("untouched");
    PkgUpdateManage manager;
    manager.checkSelfUpdate(*available, *version);
}

void TestPkgUpdateManage::install(const QString &version)
{
    QString output;
    // The pkg=version form picks the exact version, and --allow-downgrades lets that be older than
    // the one installed.
    QVERIFY2(m_repo.runAptGet({QStringLiteral("-y"), QStringLiteral("--allow-downgrades"), QStringLiteral("install"),
                               kOwn + QLatin1Char('=') + version},
                              &output),
             qPrintable(output));
    // Confirms that dpkg now holds the requested version before any check relies on it.
    QCOMPARE(LocalAptRepo::installedVersion(kOwn), version);
}

void TestPkgUpdateManage::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // Revisions compare as numbers, so 2 sorts before 10 here, where a plain string compare would
    // put "10" first.
    QTest::newRow("revision 2 before 10") << "1.0-2" << "1.0-10" << -1;
    QTest::newRow("equal") << "1.1" << "1.1" << 0;
    // An epoch of 1 beats any version that has none, whatever the rest says.
    QTest::newRow("epoch wins") << "1:0.1" << "9.9" << 1;
    // The tilde sorts before the end of the string, so the release candidate comes before 1.0
    // itself.
    QTest::newRow("tilde sorts first") << "1.0~rc1" << "1.0" << -1;
}

void TestPkgUpdateManage::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = PkgUpdateManage().compareVersions(a, b);
    // Only the sign of the result is checked: a result of -7 counts as -1.
    QCOMPARE(result > 0 ? 1 : (result < 0 ? -1 : 0), sign);
}

void TestPkgUpdateManage::notInstalledIsNoUpdate()
{
    // Starts true and version starts empty, so the check must clear available and write an empty
    // version over the "untouched" that check() set.
    bool available = true;
    QString version;
    check(&available, &version);
    QCOMPARE(available, false);
    QCOMPARE(version, QString());
}

void TestPkgUpdateManage::olderInstalledOffersTheCandidate()
{
    // Runs after notInstalledIsNoUpdate: installing 1.0 leaves 1.1 as a newer candidate.
    install(QStringLiteral("1.0"));
    bool available = false;
    QString version;
    check(&available, &version);
    QCOMPARE(available, true);
    QCOMPARE(version, QStringLiteral("1.1"));
}

void TestPkgUpdateManage::candidateEqualToInstalledIsNoUpdate()
{
    // Moves the installed package from 1.0 up to 1.1, so the candidate equals what is installed.
    install(QStringLiteral("1.1"));
    bool available = true;
    QString version;
    check(&available, &version);
    QCOMPARE(available, false);
    QCOMPARE(version, QString());
}

QTEST_GUILESS_MAIN(TestPkgUpdateManage)
#include "test_pkg_update_manage.moc"
