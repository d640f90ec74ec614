#include "app/Globals.h"
#include "store/LocalSoftwareManager.h"
#include "store/SoftwareModel.h"

#include <QHash>
#include <QProcess>
#include <QtTest>

// Package state from the machine's real APT cache and dpkg database, and
// Debian version ordering.
class TestStoreLocalPackages final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionOrdering_data();
    void versionOrdering();
    void installedStateMatchesDpkg();
    void otherStatesMatchDpkg_data();
    void otherStatesMatchDpkg();

private:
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
    LocalSoftwareManager manager;
    QVERIFY(aptReady);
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
    const QHash<QString, QString> installed = dpkgPackages(QStringLiteral("ii"));
    QVERIFY(installed.size() > 50);
    LocalSoftwareManager manager;
    const QHash<QString, SoftwareModel> rows = byName(manager.listByState(6));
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
    QVERIFY(!rows.value(QStringLiteral("dpkg")).short_desc.isEmpty());
    QVERIFY(rows.value(QStringLiteral("dpkg")).size > 0);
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
