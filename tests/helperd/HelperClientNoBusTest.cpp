// The program's helper calls when there is no system bus at all.

#include "base/HelperCalls.h"
#include "base/HelperClient.h"

#include <QTemporaryDir>
#include <QtTest>

class HelperClientNoBusTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCallFails();

private:
    QTemporaryDir m_dir;
};

void HelperClientNoBusTest::initTestCase()
{
    // The bus library reads the address once per process: set it before
    // anything connects.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            QByteArray("unix:path=") + QFile::encodeName(m_dir.filePath(QStringLiteral("no-bus"))));
}

void HelperClientNoBusTest::everyCallFails()
{
    const HelperClient client;
    QCOMPARE(client.repoManage(QStringLiteral("deb http://a/ b c\n")), QStringLiteral("no"));
    QCOMPARE(client.execShell(QStringLiteral("true")), QStringLiteral("no"));
    QCOMPARE(client.getBIOSVersion(), QString());
    QCOMPARE(client.getDiskSerialNum(), QString());
    QTest::ignoreMessage(QtDebugMsg, "BIOS version: ");
    QVERIFY(!biosModelNeedsFglrxRule());
}

QTEST_GUILESS_MAIN(HelperClientNoBusTest)
#include "HelperClientNoBusTest.moc"
