// The connection state without a window: what the source in use decides,
// what is stored program-wide and what is announced.
#include "base/Globals.h"
#include "repo/ConnectionState.h"
#include "repo/RepoInfor.h"

#include <QSignalSpy>
#include <QtTest>

class ConnectionStateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void theSourceInUseDecides_data();
    void theSourceInUseDecides();
    void onlyAChangeIsAnnouncedAsSuch();
    void networkUpAndDown();
};

void ConnectionStateTest::init()
{
    // Both values live program-wide and outlive each test function, so each one is reset to -1
    // here instead of starting from the previous test's result.
    offlineState = -1;
    netState = -1;
}

void ConnectionStateTest::theSourceInUseDecides_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("sourceType");
    QTest::addColumn<int>("decided");
    // With source type 0 the reported value passes through unchanged; a network source forces 0
    // and a local source forces 1, so a reported -1 with Local becomes 1.
    QTest::newRow("no source: offline stands") << -1 << 0 << -1;
    QTest::newRow("no source: online stands") << 0 << 0 << 0;
    QTest::newRow("no source: local stands") << 1 << 0 << 1;
    QTest::newRow("network source, reported offline") << -1 << int(RepoInfor::Network) << 0;
    QTest::newRow("local source, reported online") << 0 << int(RepoInfor::Local) << 1;
    QTest::newRow("local source, reported offline") << -1 << int(RepoInfor::Local) << 1;
}

void ConnectionStateTest::theSourceInUseDecides()
{
    QFETCH(int, reported);
    QFETCH(int, sourceType);
    QFETCH(int, decided);
    // The static decision must match what report stores in offlineState and in status(), and what
    // it sends through shown.
    QCOMPARE(int(ConnectionState::decide(qint8(reported), sourceType)), decided);
    ConnectionState state;
    QSignalSpy shown(&state, &ConnectionState::shown);
    state.report(qint8(reported), sourceType);
    QCOMPARE(int(offlineState), decided);
    QCOMPARE(int(state.status()), decided);
    // shown fires on every report, even when the decided value equals the stored one.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first().value<qint8>(), qint8(decided));
}

void ConnectionStateTest::onlyAChangeIsAnnouncedAsSuch()
{
    ConnectionState state;
    QSignalSpy shown(&state, &ConnectionState::shown);
    QSignalSpy changed(&state, &ConnectionState::changed);
    state.report(ConnectionState::Offline, 0);      // already offline
    QCOMPARE(changed.size(), 0);
    state.report(ConnectionState::Online, 0);
    state.report(ConnectionState::Online, int(RepoInfor::Network));
    state.report(ConnectionState::Online, int(RepoInfor::Local));
    // Trace: Offline with no source keeps Offline; Online with no source changes; Online from
    // Network decides 0 again, no change; Local decides LocalRepository, a change. That gives four
    // shown but two changed.
    QCOMPARE(shown.size(), 4);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).first().value<qint8>(), qint8(ConnectionState::Online));
    QCOMPARE(changed.at(1).first().value<qint8>(), qint8(ConnectionState::LocalRepository));
}

void ConnectionStateTest::networkUpAndDown()
{
    ConnectionState state;
    state.setNetworkUp(true);
    // setNetworkUp stores 0 for up and -1 for down.
    QCOMPARE(int(netState), 0);
    state.setNetworkUp(false);
    QCOMPARE(int(netState), -1);
}

QTEST_GUILESS_MAIN(ConnectionStateTest)
#include "test_connection_state.moc"
