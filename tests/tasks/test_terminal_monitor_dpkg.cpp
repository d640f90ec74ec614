// The terminal package monitor on this machine's real package system: a
// package of the tests' local repository installed and removed by apt-get
// while the monitor polls at its normal pace. Root only; run under the
// shared dpkg lock.
#include "LocalAptRepo.h"

#include "tasks/TerminalPkgActionMonitor.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kPackage = QStringLiteral("swctest-monitor-app");
const int kWaitMs = 120000;

QStringList namesOf(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &call : spy)
        names << call.at(0).toString();
    return names;
}

} // namespace

class TestTerminalMonitorDpkg final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installAndRemovalFromATerminalAreReported();
    void stopDuringTheFirstCacheWalkEndsTheThread();

private:
    bool waitForPolls(int morePolls);

    LocalAptRepo m_repo;
    std::unique_ptr<TerminalPkgActionMonitor> m_monitor;
};

void TestTerminalMonitorDpkg::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("installs a package: root only");
    QVERIFY2(m_repo.addPackage({kPackage, QStringLiteral("1.0")}), qPrintable(m_repo.errorString()));
    QVERIFY2(m_repo.publish(LocalAptRepo::Transport::File), qPrintable(m_repo.errorString()));
    QVERIFY(m_repo.update());
    QVERIFY(!LocalAptRepo::isInstalled(kPackage));
}

bool TestTerminalMonitorDpkg::waitForPolls(int morePolls)
{
    const int target = m_monitor->pollCount() + morePolls;
    return QTest::qWaitFor([&] { return m_monitor->pollCount() >= target; }, kWaitMs);
}

void TestTerminalMonitorDpkg::installAndRemovalFromATerminalAreReported()
{
    m_monitor = std::make_unique<TerminalPkgActionMonitor>();
    QSignalSpy installs(m_monitor.get(), &TerminalPkgActionMonitor::terminalInstallPkg);
    QSignalSpy removals(m_monitor.get(), &TerminalPkgActionMonitor::terminalRemovePkg);
    m_monitor->start();
    QVERIFY(QTest::qWaitFor([&] { return !m_monitor->installedPackages().isEmpty(); }, kWaitMs));
    const int buildsAtStart = m_monitor->cacheBuildCount();

    // Idle: dpkg's status does not change, so the cache is not read again.
    QVERIFY(waitForPolls(3));
    QCOMPARE(m_monitor->cacheBuildCount(), buildsAtStart);

    QString output;
    QVERIFY2(m_repo.runAptGet({QStringLiteral("-y"), QStringLiteral("install"), kPackage}, &output),
             qPrintable(output));
    QVERIFY(installs.wait(kWaitMs) || installs.count() > 0);
    QVERIFY(waitForPolls(2));
    QCOMPARE(namesOf(installs), QStringList{kPackage});
    QCOMPARE(removals.count(), 0);
    QVERIFY(m_monitor->installedPackages().contains(kPackage));

    QVERIFY2(m_repo.runAptGet({QStringLiteral("-y"), QStringLiteral("remove"), kPackage}, &output),
             qPrintable(output));
    QVERIFY(removals.wait(kWaitMs) || removals.count() > 0);
    QVERIFY(waitForPolls(2));
    QCOMPARE(namesOf(removals), QStringList{kPackage});
    QCOMPARE(installs.count(), 1);

    // Quiet again: the builds stop once dpkg is done.
    const int buildsAfter = m_monitor->cacheBuildCount();
    QVERIFY(buildsAfter > buildsAtStart);
    QVERIFY(waitForPolls(3));
    QCOMPARE(m_monitor->cacheBuildCount(), buildsAfter);
    m_monitor.reset();
}

void TestTerminalMonitorDpkg::stopDuringTheFirstCacheWalkEndsTheThread()
{
    // The first poll builds the whole cache (about a second here); stopping
    // at once lands inside it.
    m_monitor = std::make_unique<TerminalPkgActionMonitor>();
    QSignalSpy installs(m_monitor.get(), &TerminalPkgActionMonitor::terminalInstallPkg);
    m_monitor->start();
    QVERIFY(QTest::qWaitFor([&] { return m_monitor->cacheBuildCount() == 1; }, kWaitMs));
    m_monitor->stop();
    QVERIFY(m_monitor->isFinished());
    QCOMPARE(m_monitor->pollCount(), 1);
    QCOMPARE(installs.count(), 0);
    m_monitor.reset();
}

QTEST_GUILESS_MAIN(TestTerminalMonitorDpkg)
#include "test_terminal_monitor_dpkg.moc"
