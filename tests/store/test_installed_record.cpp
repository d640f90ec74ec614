// The one builder of installed-software rows: which field comes from the
// catalogue entry, the machine, dpkg and the caller's command.
#include "store/InstalledRecord.h"
#include "store/SoftwareStatus.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtTest>

class InstalledRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void rowOfAnEntryTakesTheEntryFields();
    void rowOfAMachinePackage_data();
    void rowOfAMachinePackage();
    void installedTimeComesFromDpkgOrNow();

private:
    static ISoftwareModel entry();
};

// A catalogue entry for a package name that is not installed, so dpkg has no time for it; its cmd
// differs from every command the tests pass.
ISoftwareModel InstalledRecordTest::entry()
{
    ISoftwareModel entry;
    entry.software = QStringLiteral("swc-no-such-package");
    entry.id = 41;
    entry.title = QStringLiteral("标题");
    entry.cversion = QStringLiteral("2.0-1");
    entry.size = 2048;
    entry.method = 2;
    entry.categoryId = 17;
    entry.isSys = 0;
    entry.short_desc = QStringLiteral("short");
    entry.cmd = QStringLiteral("catalogue-text-is-never-a-command");
    return entry;
}

void InstalledRecordTest::rowOfAnEntryTakesTheEntryFields()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The status and the command come from the caller; the entry's own cmd text is not used.
    const SoftwareModel row = InstalledRecord::fromEntry(entry(), SoftwareStatus::Upgraded, QStringLiteral("app %U"));
    QCOMPARE(row.packageName, QStringLiteral("swc-no-such-package"));
    QCOMPARE(row.softwareId, qint64(41));
    QCOMPARE(row.title, QStringLiteral("标题"));
    // Both the installed and the new version are the catalogue's cversion.
    QCOMPARE(row.cv, QStringLiteral("2.0-1"));
    QCOMPARE(row.nv, QStringLiteral("2.0-1"));
    QCOMPARE(row.size, 2048);
    QCOMPARE(row.status, qint16(SoftwareStatus::Upgraded));
    QCOMPARE(row.cmd, QStringLiteral("app %U"));
    QCOMPARE(row.method, qint16(2));
    QCOMPARE(row.categoryId, qint64(17));
    QCOMPARE(row.sys, qint16(0));
    QCOMPARE(row.short_desc, QStringLiteral("short"));
    // A row built from an entry is recorded and not ignored.
    QCOMPARE(row.record, qint16(1));
    QCOMPARE(row.ignored, qint16(0));
    // The package is not installed, so both times are the current time, at or after before.
    QVERIFY(row.lastUsedTime >= before);
    QVERIFY(row.installedTime >= before);
}

void InstalledRecordTest::rowOfAMachinePackage_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<qint64>("softwareId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint16>("method");
    QTest::addColumn<qint64>("categoryId");
    QTest::addColumn<qint16>("sys");
    QTest::addColumn<qint16>("record");
    // A known package takes its id, title, method, category and sys from the entry, with record 1.
    // An unknown one gets -1 for id, method and category, keeps the machine's title, and has sys 1
    // and record 0.
    QTest::newRow("the catalogue knows it") << true << qint64(41) << "标题" << qint16(2) << qint64(17) << qint16(0)
                                            << qint16(1);
    QTest::newRow("not from the catalogue") << false << qint64(-1) << "machine title" << qint16(-1) << qint64(-1)
                                            << qint16(1) << qint16(0);
}

void InstalledRecordTest::rowOfAMachinePackage()
{
    QFETCH(bool, known);
    QFETCH(qint64, softwareId);
    QFETCH(QString, title);
    QFETCH(qint16, method);
    QFETCH(qint64, categoryId);
    QFETCH(qint16, sys);
    QFETCH(qint16, record);
    SoftwareModel machine;
    machine.packageName = QStringLiteral("swc-no-such-package");
    machine.title = QStringLiteral("machine title");
    machine.cv = QStringLiteral("1.0");
    machine.nv = QStringLiteral("1.5");
    machine.status = SoftwareStatus::Upgradable;
    const ISoftwareModel catalogue = entry();
    // A null pointer means the catalogue has no entry for the package.
    const SoftwareModel row = InstalledRecord::fromMachine(machine, known ? &catalogue : nullptr, QStringLiteral("app"));
    // The machine's versions and status whatever the catalogue says.
    QCOMPARE(row.cv, QStringLiteral("1.0"));
    QCOMPARE(row.nv, QStringLiteral("1.5"));
    QCOMPARE(row.status, qint16(SoftwareStatus::Upgradable));
    QCOMPARE(row.cmd, QStringLiteral("app"));
    QCOMPARE(row.softwareId, softwareId);
    QCOMPARE(row.title, title);
    QCOMPARE(row.method, method);
    QCOMPARE(row.categoryId, categoryId);
    QCOMPARE(row.sys, sys);
    QCOMPARE(row.record, record);
}

void InstalledRecordTest::installedTimeComesFromDpkgOrNow()
{
    // dpkg itself is installed on every Debian machine.
    const QFileInfo list(QStringLiteral("/var/lib/dpkg/info/dpkg.list"));
    QVERIFY(list.exists());
    // For an installed package, the time is the change time of its dpkg .list file, in
    // milliseconds since the epoch.
    QCOMPARE(InstalledRecord::installedTimeOf(QStringLiteral("dpkg")), list.metadataChangeTime().toMSecsSinceEpoch());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // With no .list file, the time falls back to the current time.
    QVERIFY(InstalledRecord::installedTimeOf(QStringLiteral("swc-no-such-package")) >= before);
}

QTEST_GUILESS_MAIN(InstalledRecordTest)
#include "test_installed_record.moc"
