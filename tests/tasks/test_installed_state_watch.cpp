// The installed-state watch without a window: the record after the
// machine's package cache, and the rows of packages installed or removed
// outside the program.
#include "StoreFixture.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/InstalledStateWatch.h"

#include <QSignalSpy>
#include <QtTest>

class InstalledStateWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void terminalInstallRecordsOnlyKnownNewPackages();
    void terminalRemovalForgetsOnlyRecordedPackages();
    void checkReconcilesWithTheMachineAndAnnounces();

private:
    std::unique_ptr<StoreFixture> m_store;
};

void InstalledStateWatchTest::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
}

void InstalledStateWatchTest::cleanup()
{
    m_store.reset();
}

void InstalledStateWatchTest::terminalInstallRecordsOnlyKnownNewPackages()
{
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swc-known"), {{QStringLiteral("id"), 31}}));
    QVERIFY(InstalledStateWatch::recordTerminalInstall(QStringLiteral("swc-known")));
    const SoftwareModel row = SoftwareDao().findByPackageName(QStringLiteral("swc-known"));
    QCOMPARE(row.status, qint16(SoftwareStatus::Installed));
    QCOMPARE(row.softwareId, qint64(31));
    QCOMPARE(row.record, qint16(1));
    // Recorded already: the row stays as it is.
    QVERIFY(!InstalledStateWatch::recordTerminalInstall(QStringLiteral("swc-known")));
    // The catalogue does not know it: not a package the program manages.
    QVERIFY(!InstalledStateWatch::recordTerminalInstall(QStringLiteral("swc-unknown")));
    QVERIFY(SoftwareDao().findByPackageName(QStringLiteral("swc-unknown")).packageName.isEmpty());
}

void InstalledStateWatchTest::terminalRemovalForgetsOnlyRecordedPackages()
{
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("swc-gone"), SoftwareStatus::Installed)));
    QVERIFY(InstalledStateWatch::forgetTerminalRemoval(QStringLiteral("swc-gone")));
    QVERIFY(SoftwareDao().findByPackageName(QStringLiteral("swc-gone")).packageName.isEmpty());
    QVERIFY(!InstalledStateWatch::forgetTerminalRemoval(QStringLiteral("swc-gone")));
}

// Real dpkg data of this machine: dpkg itself is installed, the made-up
// package is not.
void InstalledStateWatchTest::checkReconcilesWithTheMachineAndAnnounces()
{
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("swc-not-on-this-machine"), 3)));
    InstalledStateWatch watch([] { return false; });
    QSignalSpy checked(&watch, &InstalledStateWatch::checked);
    watch.check();
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().at(0).toInt(), SoftwareDao().countUpgradable());
    QCOMPARE(checked.first().at(1).toBool(), false);
    SoftwareDao dao;
    QVERIFY(dao.findByPackageName(QStringLiteral("swc-not-on-this-machine")).packageName.isEmpty());
    const SoftwareModel dpkg = dao.findByPackageName(QStringLiteral("dpkg"));
    QCOMPARE(dpkg.packageName, QStringLiteral("dpkg"));
    QCOMPARE(dpkg.record, qint16(0));   // not in the test's catalogue
    QVERIFY(SoftwareDao::isListedInstalled(dpkg.status));
}

QTEST_GUILESS_MAIN(InstalledStateWatchTest)
#include "test_installed_state_watch.moc"
