// The connectivity watch against the stand-in probe (loopback) and the link
// watch against a real veth pair (root only; skipped where interfaces
// cannot be made).
#include "ChildProcess.h"
#include "PublishingServer.h"

#include "net/NetcardPhyConCheck.h"
#include "net/NetworkCheck.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {

// The order in which the watch's signals arrived: 'c' a cycle ended,
// 'C' isConnected, 'D' disConnected.
class Trace : public QObject
{
public:
    explicit Trace(NetworkCheck *check)
    {
        connect(check, &NetworkCheck::probeCycleEnded, this, [this] { events += 'c'; });
        connect(check, &NetworkCheck::isConnected, this, [this] { events += 'C'; });
        connect(check, &NetworkCheck::disConnected, this, [this] { events += 'D'; });
    }
    QString events;
};

NetworkCheck::Timing quickTiming(int ioTimeoutMs = 300)
{
    NetworkCheck::Timing timing;
    timing.ioTimeoutMs = ioTimeoutMs;
    timing.pauseMs = 100;
    return timing;
}

bool ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

// A veth pair named after this process; both ends down at first.
class VethPair
{
public:
    VethPair()
        : a(QStringLiteral("swcA%1").arg(::getpid() % 100000))
        , b(QStringLiteral("swcB%1").arg(::getpid() % 100000))
    {
        ok = ::geteuid() == 0
            && ip({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("type"), QStringLiteral("veth"),
                   QStringLiteral("peer"), QStringLiteral("name"), b});
    }
    ~VethPair()
    {
        if (ok)
            ip({QStringLiteral("link"), QStringLiteral("del"), a});
    }
    bool set(const QString &end, bool up)
    {
        return ip({QStringLiteral("link"), QStringLiteral("set"), end, up ? QStringLiteral("up") : QStringLiteral("down")});
    }
    QString a;
    QString b;
    bool ok = false;
};

} // namespace

class TestConnectivity final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void unreachableProbeReportsDisconnectedInTheFourthCycle_data();
    void unreachableProbeReportsDisconnectedInTheFourthCycle();
    void answeringProbeReportsConnectedOnce();
    void recoveryAfterDisconnectedIsReportedOnce();
    void interfaceQueries();
    void linkDownAndUpAreSignalledOnChange();
    void lostLinkCutsABlockedExchangeShort();

private:
    PublishingServer m_server;
};

void TestConnectivity::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestConnectivity::unreachableProbeReportsDisconnectedInTheFourthCycle_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("probe");
    QTest::newRow("host does not resolve") << "nothing.invalid" << "answer";
    QTest::newRow("host never answers") << "127.0.0.1" << "silent";
    QTest::newRow("host closes at once") << "127.0.0.1" << "closed";
}

void TestConnectivity::unreachableProbeReportsDisconnectedInTheFourthCycle()
{
    QFETCH(QString, host);
    QFETCH(QString, probe);
    QVERIFY(m_server.setProbe(probe));
    NetworkCheck check(host, m_server.probePort(), {QStringLiteral("lo")});
    check.setTiming(quickTiming());
    Trace trace(&check);
    check.start();
    QTRY_VERIFY_WITH_TIMEOUT(trace.events.count(QLatin1Char('c')) >= 9, 30000);
    check.stop();
    check.wait();
    // The fourth failed cycle reports it, before that cycle has ended;
    // further failures report nothing, and nothing ever reports a
    // connection.
    QVERIFY2(trace.events.startsWith(QLatin1String("cccDc")), qPrintable(trace.events));
    QCOMPARE(trace.events.count(QLatin1Char('D')), 1);
    QCOMPARE(trace.events.count(QLatin1Char('C')), 0);
    QCOMPARE(check.connState(), int(NetworkCheck::Disconnected));
}

void TestConnectivity::answeringProbeReportsConnectedOnce()
{
    QVERIFY(m_server.setProbe(QStringLiteral("answer")));
    NetworkCheck check(QStringLiteral("localhost"), m_server.probePort(), {QStringLiteral("lo")});
    check.setTiming(quickTiming());
    QSignalSpy connected(&check, &NetworkCheck::isConnected);
    QSignalSpy cycles(&check, &NetworkCheck::probeCycleEnded);
    check.start();
    QVERIFY(connected.wait(10000));
    QTest::qWait(1000); // several more exchanges on the same connection
    QCOMPARE(connected.size(), 1);
    QCOMPARE(cycles.size(), 0); // the connection stays open while it works
}

void TestConnectivity::recoveryAfterDisconnectedIsReportedOnce()
{
    QVERIFY(m_server.setProbe(QStringLiteral("closed")));
    NetworkCheck check(QStringLiteral("127.0.0.1"), m_server.probePort(), {QStringLiteral("lo")});
    check.setTiming(quickTiming());
    Trace trace(&check);
    check.start();
    QTRY_VERIFY_WITH_TIMEOUT(trace.events.contains(QLatin1Char('D')), 30000);
    QVERIFY(m_server.setProbe(QStringLiteral("answer")));
    QTRY_VERIFY_WITH_TIMEOUT(trace.events.contains(QLatin1Char('C')), 30000);
    QTest::qWait(800);
    QCOMPARE(trace.events.count(QLatin1Char('C')), 1);
    QVERIFY(trace.events.indexOf(QLatin1Char('C')) > trace.events.indexOf(QLatin1Char('D')));
    QCOMPARE(check.connState(), int(NetworkCheck::Connected));
}

void TestConnectivity::interfaceQueries()
{
    NetcardPhyConCheck netcard{QStringList()};
    QVERIFY(netcard.interfaceIsUp(QStringLiteral("lo")));
    QVERIFY(!netcard.interfaceIsUp(QStringLiteral("swcnone0")));
    // The failed query closed the socket; the next one opens it again.
    QVERIFY(netcard.interfaceIsUp(QStringLiteral("lo")));
    QVERIFY(!netcard.interfaceIsUp(QStringLiteral("a-name-far-too-long-for-an-interface")));
    QVERIFY(!netcard.interfaceIsUp(QString()));
}

void TestConnectivity::linkDownAndUpAreSignalledOnChange()
{
    VethPair veth;
    if (!veth.ok)
        QSKIP("cannot create a veth pair here (needs root and CAP_NET_ADMIN)");
    NetcardPhyConCheck netcard({QStringLiteral("swcnone0"), veth.a});
    netcard.setPollIntervalMs(50);
    QSignalSpy up(&netcard, &NetcardPhyConCheck::isLink);
    QSignalSpy down(&netcard, &NetcardPhyConCheck::disLink);
    netcard.start();
    QTRY_COMPARE(down.size(), 1); // the first verdict is always signalled
    QVERIFY(veth.set(veth.a, true) && veth.set(veth.b, true));
    QTRY_COMPARE_WITH_TIMEOUT(up.size(), 1, 10000);
    QVERIFY(veth.set(veth.b, false)); // the far end goes: no carrier
    QTRY_COMPARE_WITH_TIMEOUT(down.size(), 2, 10000);
    QVERIFY(veth.set(veth.b, true));
    QTRY_COMPARE_WITH_TIMEOUT(up.size(), 2, 10000);
    QTest::qWait(300);
    QCOMPARE(up.size(), 2);
    QCOMPARE(down.size(), 2);
    QCOMPARE(netcard.linkState(), int(NetcardPhyConCheck::Linked));
}

void TestConnectivity::lostLinkCutsABlockedExchangeShort()
{
    VethPair veth;
    if (!veth.ok)
        QSKIP("cannot create a veth pair here (needs root and CAP_NET_ADMIN)");
    QVERIFY(veth.set(veth.a, true) && veth.set(veth.b, true));
    QVERIFY(m_server.setProbe(QStringLiteral("silent")));
    // A receive time-out far beyond the test's patience: only the link
    // watch can end the blocked exchange.
    NetworkCheck check(QStringLiteral("127.0.0.1"), m_server.probePort(), {veth.a});
    check.setTiming(quickTiming(600000));
    check.netcard()->setPollIntervalMs(50);
    QSignalSpy cycles(&check, &NetworkCheck::probeCycleEnded);
    check.start();
    QTRY_COMPARE_WITH_TIMEOUT(check.netcard()->linkState(), int(NetcardPhyConCheck::Linked), 10000);
    QTest::qWait(500); // the exchange is now waiting for an answer
    QCOMPARE(cycles.size(), 0);
    QVERIFY(veth.set(veth.b, false));
    QTRY_COMPARE_WITH_TIMEOUT(cycles.size(), 1, 20000);
}

QTEST_GUILESS_MAIN(TestConnectivity)
#include "test_connectivity.moc"
