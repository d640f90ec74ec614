#include "LocalAptRepo.h"
#include "base/Globals.h"
#include "store/LocalSoftwareManager.h"
#include "store/SoftwareModel.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QtTest>

#include <memory>

// Package state from APT's cache over the machine's real dpkg database and
// package lists made by the test (APT_CONFIG; the machine's own lists are
// never read, a fresh machine may lack them), and Debian version ordering.
class TestStoreLocalPackages final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void versionOrdering_data();
    void versionOrdering();
    void installedStateMatchesDpkg();
    void otherStatesMatchDpkg_data();
    void otherStatesMatchDpkg();

private:
    // The lists offer "bash" in a version above any real one.
    static constexpr const char *kNewerBash = "99:1.0";
    std::unique_ptr<LocalAptRepo> m_lists;

    // Package -> version of every package whose dpkg status abbreviation
    // starts with the given text ("ii", "rc", ...).
    static QHash<QString, QString> dpkgPackages(const QString &abbrev);
    static QHash<QString, SoftwareModel> byName(const QVariantList &list);
};

QHash<QString, QString> TestStoreLocalPackages::dpkgPackages(const QString &abbrev)
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-query"),
               {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Abbrev}|${Package}|${Version}\\n")});
    dpkg.waitForFinished(60000);
    QHash<QString, QString> packages;
    for (const QByteArray &line : dpkg.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split('|');
        if (parts.size() == 3 && parts.at(0).startsWith(abbrev.toLatin1()))
            packages.insert(QString::fromUtf8(parts.at(1)), QString::fromUtf8(parts.at(2)));
    }
    return packages;
}

QHash<QString, SoftwareModel> TestStoreLocalPackages::byName(const QVariantList &list)
{
    QHash<QString, SoftwareModel> rows;
    for (const QVariant &value : list) {
        const SoftwareModel row = value.value<SoftwareModel>();
        rows.insert(row.packageName, row);
    }
    return rows;
}

void TestStoreLocalPackages::initTestCase()
{
    m_lists = std::make_unique<LocalAptRepo>();
    QVERIFY2(m_lists->addPackage({QStringLiteral("bash"), QLatin1String(kNewerBash)})
                 && m_lists->addPackage({QStringLiteral("swctest-listed-only"), QStringLiteral("1.0")})
                 && m_lists->publish(LocalAptRepo::Transport::File) && m_lists->update(),
             qPrintable(m_lists->errorString()));
    // APT reads its configuration once, at the first construction.
    qputenv("APT_CONFIG", QFile::encodeName(m_lists->aptConfigPath()));
    LocalSoftwareManager manager;
    QVERIFY(aptReady);
}

void TestStoreLocalPackages::cleanupTestCase()
{
    qunsetenv("APT_CONFIG");
    m_lists.reset();
}

void TestStoreLocalPackages::versionOrdering_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("tilde sorts before release") << "1.0~rc1" << "1.0" << -1;
    QTest::newRow("epoch wins") << "1:0.9" << "2.0" << 1;
    QTest::newRow("revision numeric") << "1.0-2" << "1.0-10" << -1;
    QTest::newRow("equal") << "2.36-9+deb12u4" << "2.36-9+deb12u4" << 0;
    QTest::newRow("zero epoch is no epoch") << "0:1.2" << "1.2" << 0;
    QTest::newRow("letters before non-letters") << "1.0a" << "1.0+" << -1;
    QTest::newRow("security update newer") << "1.2-3" << "1.2-3+deb12u1" << -1;
}

void TestStoreLocalPackages::versionOrdering()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    LocalSoftwareManager manager;
    const int result = manager.compareVersions(a, b);
    QCOMPARE((result > 0) - (result < 0), sign);
    QCOMPARE(manager.isOlder(a, b), sign < 0);
    const int reverse = manager.compareVersions(b, a);
    QCOMPARE((reverse > 0) - (reverse < 0), -sign);
}

void TestStoreLocalPackages::installedStateMatchesDpkg()
{
    // Read the dpkg database before and after the cache, and again when a
    // package operation of someone else changed it in between.
    LocalSoftwareManager manager;
    QHash<QString, QString> installed;
    QHash<QString, SoftwareModel> rows;
    for (int attempt = 0; attempt < 3; ++attempt) {
        installed = dpkgPackages(QStringLiteral("ii"));
        rows = byName(manager.listByState(6));
        if (dpkgPackages(QStringLiteral("ii")) == installed)
            break;
    }
    QVERIFY(installed.size() > 50);
    QCOMPARE(QSet<QString>(rows.keyBegin(), rows.keyEnd()), QSet<QString>(installed.keyBegin(), installed.keyEnd()));
    for (const QString &name : {QStringLiteral("dpkg"), QStringLiteral("apt"), QStringLiteral("bash"),
                                QStringLiteral("coreutils"), QStringLiteral("libapt-pkg-dev")}) {
        QVERIFY2(rows.contains(name), qPrintable(name));
        QCOMPARE(rows.value(name).cv, installed.value(name));
    }
    for (const SoftwareModel &row : rows) {
        QVERIFY(!row.nv.isEmpty());
        QCOMPARE(row.status, qint16(manager.isOlder(row.cv, row.nv) ? 7 : 3));
        QCOMPARE(row.softwareId, qint64(-1));
        QCOMPARE(row.record, qint16(0));
        QCOMPARE(row.sys, qint16(0));
    }
    // Candidates come from the test's lists only: bash has the listed newer
    // version, every other package its installed one, and a listed package
    // that is not installed is no row.
    QCOMPARE(rows.value(QStringLiteral("bash")).nv, QLatin1String(kNewerBash));
    QCOMPARE(rows.value(QStringLiteral("bash")).status, qint16(7));
    QCOMPARE(rows.value(QStringLiteral("dpkg")).nv, installed.value(QStringLiteral("dpkg")));
    QVERIFY(!rows.contains(QStringLiteral("swctest-listed-only")));
    QVERIFY(!rows.value(QStringLiteral("dpkg")).short_desc.isEmpty());
    QVERIFY(rows.value(QStringLiteral("bash")).size > 0);
}

void TestStoreLocalPackages::otherStatesMatchDpkg_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("abbrev");
    QTest::newRow("config-files") << 5 << "rc";
    QTest::newRow("unpacked") << 1 << "iU";
    QTest::newRow("half-configured") << 2 << "iF";
}

void TestStoreLocalPackages::otherStatesMatchDpkg()
{
    QFETCH(int, state);
    QFETCH(QString, abbrev);
    const QHash<QString, QString> expected = dpkgPackages(abbrev);
    LocalSoftwareManager manager;
    const QHash<QString, SoftwareModel> rows = byName(manager.listByState(static_cast<qint16>(state)));
    QCOMPARE(QSet<QString>(rows.keyBegin(), rows.keyEnd()), QSet<QString>(expected.keyBegin(), expected.keyEnd()));
    for (const SoftwareModel &row : rows)
        QVERIFY(row.status == -1 || row.status == 7);
}

QTEST_GUILESS_MAIN(TestStoreLocalPackages)
#include "test_store_localpackages.moc"
