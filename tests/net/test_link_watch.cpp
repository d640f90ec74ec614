// The link watch on the machine's own interfaces, whatever they are called.
// ctest runs this in a network namespace of its own (unshare --net): the
// interfaces there are loopback and the veth pair the test makes, which it
// brings down and up as a pulled cable would.
#include "net/NetcardPhyConCheck.h"
#include "net/NetworkCheck.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {

bool ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

bool setLink(const QString &name, bool up)
{
    return ip({QStringLiteral("link"), QStringLiteral("set"), name, up ? QStringLiteral("up") : QStringLiteral("down")});
}

// Names in systemd's style, as Debian 12 gives them.
const QString kCard = QStringLiteral("enp3s0");
const QString kPeer = QStringLiteral("swcpeer0");

bool onlyLoopbackHere()
{
    for (const QNetworkInterface &card : QNetworkInterface::allInterfaces()) {
        if (!card.flags().testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

} // namespace

class TestLinkWatch final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void machineInterfacesLeaveOutLoopback();
    void pulledCableAndItsReturnAreNoticed();
    void connectivityWatchUsesTheMachineInterfaces();
};

void TestLinkWatch::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the test makes network interfaces");
    // Outside a namespace of its own the machine's real cards would decide.
    QVERIFY2(onlyLoopbackHere(), "run me through ctest (unshare --net): other interfaces are present");
    QVERIFY(setLink(QStringLiteral("lo"), true));
}

void TestLinkWatch::cleanup()
{
    ip({QStringLiteral("link"), QStringLiteral("del"), kCard});
}

void TestLinkWatch::machineInterfacesLeaveOutLoopback()
{
    QCOMPARE(NetcardPhyConCheck::machineInterfaces(), QStringList());
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), kCard, QStringLiteral("type"), QStringLiteral("veth"),
                QStringLiteral("peer"), QStringLiteral("name"), kPeer}));
    QStringList names = NetcardPhyConCheck::machineInterfaces();
    names.sort();
    QCOMPARE(names, (QStringList{kCard, kPeer}));
    QCOMPARE(NetcardPhyConCheck().watchedInterfaces().size(), 2);
    // A watch on named interfaces keeps to them.
    QCOMPARE(NetcardPhyConCheck({QStringLiteral("lo")}).watchedInterfaces(), QStringList{QStringLiteral("lo")});
}

void TestLinkWatch::pulledCableAndItsReturnAreNoticed()
{
    NetcardPhyConCheck netcard;
    netcard.setPollIntervalMs(50);
    QSignalSpy up(&netcard, &NetcardPhyConCheck::isLink);
    QSignalSpy down(&netcard, &NetcardPhyConCheck::disLink);
    netcard.start();
    QTRY_COMPARE(down.size(), 1); // only loopback runs: no link

    // A card that appears while the watch runs is watched.
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), kCard, QStringLiteral("type"), QStringLiteral("veth"),
                QStringLiteral("peer"), QStringLiteral("name"), kPeer}));
    QVERIFY(setLink(kCard, true) && setLink(kPeer, true));
    QTRY_COMPARE_WITH_TIMEOUT(up.size(), 1, 10000);

    QVERIFY(setLink(kPeer, false)); // the cable is pulled: no carrier on kCard
    QVERIFY(setLink(kCard, false));
    QTRY_COMPARE_WITH_TIMEOUT(down.size(), 2, 10000);
    QVERIFY(setLink(kCard, true));
    QTest::qWait(300);
    QCOMPARE(down.size(), 2); // up without carrier is still no link
    QCOMPARE(up.size(), 1);
    QVERIFY(setLink(kPeer, true)); // plugged in again
    QTRY_COMPARE_WITH_TIMEOUT(up.size(), 2, 10000);
    QCOMPARE(netcard.linkState(), int(NetcardPhyConCheck::Linked));
}

void TestLinkWatch::connectivityWatchUsesTheMachineInterfaces()
{
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), kCard, QStringLiteral("type"), QStringLiteral("veth"),
                QStringLiteral("peer"), QStringLiteral("name"), kPeer}));
    QVERIFY(setLink(kCard, true) && setLink(kPeer, true));
    NetworkCheck check(QStringLiteral("127.0.0.1"), 9);
    check.netcard()->setPollIntervalMs(50);
    QSignalSpy down(check.netcard(), &NetcardPhyConCheck::disLink);
    QTRY_COMPARE_WITH_TIMEOUT(check.netcard()->linkState(), int(NetcardPhyConCheck::Linked), 10000);
    QVERIFY(setLink(kPeer, false));
    QTRY_COMPARE_WITH_TIMEOUT(down.size(), 1, 10000);
}

QTEST_GUILESS_MAIN(TestLinkWatch)
#include "test_link_watch.moc"
