#include "base/Globals.h"
#include "store/LocalSoftwareManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Package state when APT's configuration cannot be read: no cache is
// touched, and a later construction tries the initialisation again.
class TestStoreAptUnready final : public QObject
{
    Q_OBJECT

private slots:
    void brokenConfigurationGivesEmptyList();
    void laterConstructionRetries();
};

void TestStoreAptUnready::brokenConfigurationGivesEmptyList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("apt.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("APT { broken \"x\"\n");
    config.close();
    qputenv("APT_CONFIG", QFile::encodeName(config.fileName()));
    LocalSoftwareManager manager;
    qunsetenv("APT_CONFIG");
    QVERIFY(!aptReady);
    QVERIFY(manager.listByState(6).isEmpty());
    // Version comparison needs no initialised system.
    QVERIFY(manager.isOlder(QStringLiteral("1.0~rc1"), QStringLiteral("1.0")));
}

void TestStoreAptUnready::laterConstructionRetries()
{
    LocalSoftwareManager manager;
    QVERIFY(aptReady);
    QVERIFY(!manager.listByState(6).isEmpty());
}

QTEST_GUILESS_MAIN(TestStoreAptUnready)
#include "test_store_aptunready.moc"
