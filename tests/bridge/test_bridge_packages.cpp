// The page bridge against the real machine (root): the reconciliation of
// the program's records with the packages dpkg has, and the window's own
// task list running two installs one after the other with the real worker
// and apt-get on a local repository.
#include "BridgeFixture.h"
#include "LocalAptRepo.h"

#include "app/Globals.h"
#include "store/SoftwareDao.h"
#include "tasks/TaskInfo.h"
#include "ui/MainWindow.h"

#include <QTest>

#include <unistd.h>

namespace {

const QString kKnown = QStringLiteral("swcbridge-known");
const QString kUnknown = QStringLiteral("swcbridge-unknown");
const QString kFglrx = QStringLiteral("fglrx");
const QString kFirst = QStringLiteral("swcbridge-first");
const QString kSecond = QStringLiteral("swcbridge-second");

}

class TestBridgePackages final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reconciliationFollowsTheMachine();
    void twoWindowInstallsRunOneAfterTheOther();

private:
    bool aptGet(const QStringList &arguments);

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<BridgeFixture> m_fixture;
};

void TestBridgePackages::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");
    m_repo = std::make_unique<LocalAptRepo>();
    for (const QString &name : {kKnown, kUnknown, kFglrx, kFirst, kSecond})
        QVERIFY2(m_repo->addPackage({name, "1.0"}), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    // The program reads the package cache and runs its worker with the
    // repository's configuration only.
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toUtf8());

    m_fixture = std::make_unique<BridgeFixture>(QList<BridgeFixture::Entry>{
        {kKnown, "utils", "known to the catalogue"}, {kFglrx, "x11", "driver"},
        {kFirst, "utils", "first install"}, {kSecond, "utils", "second install"}});
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->errorString()));
    QVERIFY(m_fixture->createWindow());
}

void TestBridgePackages::cleanupTestCase()
{
    m_fixture.reset();
    m_repo.reset(); // purges every package it built
    qunsetenv("APT_CONFIG");
}

bool TestBridgePackages::aptGet(const QStringList &arguments)
{
    QString output;
    const bool ok = m_repo->runAptGet(QStringList{"-y"} + arguments, &output);
    if (!ok)
        qWarning().noquote() << output;
    return ok;
}

void TestBridgePackages::reconciliationFollowsTheMachine()
{
    SoftwareDao dao;
    // Installed by other means: a row appears, marked as known to the
    // catalogue or not.
    QVERIFY(aptGet({"install", kKnown, kUnknown, kFglrx}));
    m_fixture->js("QT.checkSoftwares()");
    const SoftwareModel known = dao.findByPackageName(kKnown);
    const SoftwareModel unknown = dao.findByPackageName(kUnknown);
    QCOMPARE(known.record, qint16(1));
    QVERIFY(known.softwareId > 0);
    QCOMPARE(known.cv, QStringLiteral("1.0"));
    QCOMPARE(known.status, qint16(3));
    QCOMPARE(unknown.packageName, kUnknown);
    QCOMPARE(unknown.record, qint16(0));
    QCOMPARE(unknown.softwareId, qint64(-1));

    // A newer fglrx in the repository: counted only on the machine model
    // that needs it.
    QVERIFY(m_repo->addPackage({kFglrx, "2.0"}));
    QVERIFY(m_repo->writeIndex() && m_repo->update());
    bFglrxMachine = false;
    QCOMPARE(m_fixture->js("QT.checkSoftwares()").toInt(), 0);
    bFglrxMachine = true;
    QCOMPARE(m_fixture->js("QT.checkSoftwares()").toInt(), 1);
    QCOMPARE(dao.findByPackageName(kFglrx).status, qint16(7));
    QCOMPARE(dao.findByPackageName(kFglrx).nv, QStringLiteral("2.0"));
    bFglrxMachine = false;

    // Removed by other means: the row goes.
    QVERIFY(aptGet({"remove", kKnown}));
    m_fixture->js("QT.checkSoftwares()");
    QVERIFY(dao.findByPackageName(kKnown).packageName.isEmpty());
    QCOMPARE(dao.findByPackageName(kUnknown).packageName, kUnknown);
    QVERIFY(aptGet({"remove", kUnknown, kFglrx}));
}

void TestBridgePackages::twoWindowInstallsRunOneAfterTheOther()
{
    m_fixture->clearCalls();
    const QString first = QString::number(m_fixture->js("QT.getAppID('" + kFirst + "')").toLongLong());
    const QString second = QString::number(m_fixture->js("QT.getAppID('" + kSecond + "')").toLongLong());
    m_fixture->js(QStringLiteral("Orb.installSoftware('%1', '%2'); Orb.installSoftware('%3', '%4')")
                      .arg(first, kFirst, second, kSecond));
    const TaskList &list = m_fixture->window()->taskManager().taskList();
    QCOMPARE(list.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(list.size(), 0, 120000);
    QVERIFY(LocalAptRepo::isInstalled(kFirst));
    QVERIFY(LocalAptRepo::isInstalled(kSecond));
    QCOMPARE(SoftwareDao().findByPackageName(kFirst).status, qint16(3));
    QCOMPARE(SoftwareDao().findByPackageName(kSecond).status, qint16(3));

    QStringList removed;
    QStringList finished;
    for (const QVariant &call : m_fixture->calls()) {
        const QVariantList values = call.toList();
        if (values.value(0).toString() == "removeTr")
            removed << values.value(1).toString();
        if (values.value(0).toString() == "receiveAllMSGsFromQT") {
            const QVariantMap record = values.value(1).toList().value(0).toMap();
            if (record.value("softwareStatus").toInt() == 3)
                finished << record.value("software").toString();
        }
    }
    QCOMPARE(removed, (QStringList{"15", "16"}));
    QCOMPARE(finished, (QStringList{kFirst, kSecond}));
    QVERIFY(aptGet({"remove", kFirst, kSecond}));
}

QTEST_MAIN(TestBridgePackages)
#include "test_bridge_packages.moc"
