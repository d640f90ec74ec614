// The sources and the connection without a window: what reaches the source
// choices on network, media and page reports, what the source in use
// decides, and that a box gone with its window leaves a quiet connection.
#include "base/Globals.h"
#include "repo/RepoInfor.h"
#include "repo/SourceChoices.h"
#include "repo/SourceConnection.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Records what the connection asks of the box and answers with a set
// current entry.
class RecordingChoices : public SourceChoices
{
public:
    // Records each request as a "fill <flag>" or "change <index> <flag>" string so tests compare
    // the calls as a QStringList.
    void fillSourceCombo(int flag) override { calls << QStringLiteral("fill %1").arg(flag); }
    void changeSource(int index, int flag) override { calls << QStringLiteral("change %1 %2").arg(index).arg(flag); }
    RepoInfor currentEntry() const override { return current; }
    QVariantList showRepoInfor() const override { return {current.toVariantMap()}; }

    QStringList calls;
    RepoInfor current;
};

// Only name, type and refusal are set; every other field keeps its default.
RepoInfor entryOf(int type, const QString &refusal = QString())
{
    RepoInfor entry;
    entry.name = QStringLiteral("source");
    entry.type = type;
    entry.refusal = refusal;
    return entry;
}

} // namespace

class SourceConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void theSourceInUseDecides_data();
    void theSourceInUseDecides();
    void reportsReachTheChoices_data();
    void reportsReachTheChoices();
    void aChangeLoadsOnceAndListsRefreshOnRequest();
    void aBoxGoneWithItsWindowLeavesTheReportedState();
};

void SourceConnectionTest::init()
{
    // Both globals start at -1 so any other value seen afterwards comes from the connection.
    offlineState = -1;
    netState = -1;
}

// reported is what changeStatus receives and shown what must come out. Without a box, or with an
// entry of type 0, the report passes through; a network entry makes it 0 and a medium 1, but a
// medium carrying a refusal counts as no source and gives -1 even over an online report.
void SourceConnectionTest::theSourceInUseDecides_data()
{
    QTest::addColumn<bool>("withBox");
    QTest::addColumn<int>("sourceType");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("shown");
    QTest::newRow("no box: the report stands") << false << 0 << QString() << 1 << 1;
    QTest::newRow("empty box: the report stands") << true << 0 << QString() << -1 << -1;
    QTest::newRow("network source: online") << true << int(RepoInfor::Network) << QString() << -1 << 0;
    QTest::newRow("medium: local") << true << int(RepoInfor::Local) << QString() << 0 << 1;
    QTest::newRow("refused medium is no source") << true << int(RepoInfor::Local) << QStringLiteral("label") << -1
                                                 << -1;
}

// The emitted value, status() and the global offlineState must all agree with the expected one.
void SourceConnectionTest::theSourceInUseDecides()
{
    QFETCH(bool, withBox);
    QFETCH(int, sourceType);
    QFETCH(QString, refusal);
    QFETCH(int, reported);
    QFETCH(int, shown);
    RecordingChoices box;
    box.current = entryOf(sourceType, refusal);
    SourceConnection sources;
    if (withBox)
        sources.setChoices(&box);
    QSignalSpy shownSpy(&sources, &SourceConnection::shown);
    sources.changeStatus(qint8(reported));
    QCOMPARE(shownSpy.size(), 1);
    QCOMPARE(int(shownSpy.first().first().value<qint8>()), shown);
    QCOMPARE(int(sources.status()), shown);
    QCOMPARE(int(offlineState), shown);
}

// Network reports refill with flag 0 and media reports with flag 1; only the up report sets
// netState to 0. changeSource with no arguments passes index -1 and flag 0, and a page passes flag
// 1.
void SourceConnectionTest::reportsReachTheChoices_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("netStateAfter");
    QTest::newRow("network up") << "up" << QStringList{"fill 0"} << 0;
    QTest::newRow("network down") << "down" << QStringList{"fill 0"} << -1;
    QTest::newRow("medium in") << "added" << QStringList{"fill 1"} << -1;
    QTest::newRow("medium out") << "removed" << QStringList{"fill 1"} << -1;
    QTest::newRow("the box's own choice") << "index" << QStringList{"change 2 0"} << -1;
    QTest::newRow("a page's choice") << "page" << QStringList{"change 1 1"} << -1;
    QTest::newRow("the current choice again") << "current" << QStringList{"change -1 0"} << -1;
}

void SourceConnectionTest::reportsReachTheChoices()
{
    QFETCH(QString, report);
    QFETCH(QStringList, calls);
    QFETCH(int, netStateAfter);
    RecordingChoices box;
    SourceConnection sources;
    sources.setChoices(&box);
    if (report == "up")
        sources.isConnectedNetwork();
    else if (report == "down")
        sources.disConnectedNetwork();
    else if (report == "added")
        sources.repoDeviceAdded(QStringLiteral("/media/disk"));
    else if (report == "removed")
        sources.repoDeviceRemoved();
    else if (report == "index")
        sources.changeSource(2);
    else if (report == "page")
        sources.changeSource(1, SourceChoices::Device);
    else
        sources.changeSource();
    QCOMPARE(box.calls, calls);
    QCOMPARE(int(netState), netStateAfter);
}

// A second identical network report must not emit changed again; a package-list refresh comes only
// from updateRepo.
void SourceConnectionTest::aChangeLoadsOnceAndListsRefreshOnRequest()
{
    RecordingChoices box;
    SourceConnection sources;
    sources.setChoices(&box);
    QSignalSpy changed(&sources, &SourceConnection::changed);
    QSignalSpy refresh(&sources, &SourceConnection::packageListUpdateDue);
    sources.isConnectedNetwork();
    sources.isConnectedNetwork();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(int(changed.first().first().value<qint8>()), 0);
    QCOMPARE(refresh.size(), 0);
    sources.updateRepo();
    QCOMPARE(refresh.size(), 1);
    // The list comes from the box's showRepoInfor, which returns exactly one map.
    QCOMPARE(sources.sourceList().size(), 1);
}

// After the box is deleted, choices() returns null and the connection keeps working on its own
// state: the network-down report still shows -1 once, while the media report and the change
// request emit nothing and leave the source list empty.
void SourceConnectionTest::aBoxGoneWithItsWindowLeavesTheReportedState()
{
    auto *box = new RecordingChoices;
    box->current = entryOf(RepoInfor::Network);
    SourceConnection sources;
    sources.setChoices(box);
    delete box;
    QVERIFY(!sources.choices());
    QSignalSpy shown(&sources, &SourceConnection::shown);
    sources.disConnectedNetwork();
    sources.repoDeviceAdded(QStringLiteral("/media/disk"));
    sources.changeSource(0, SourceChoices::UserOrNetwork);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(int(shown.first().first().value<qint8>()), -1);
    QVERIFY(sources.sourceList().isEmpty());
}

QTEST_GUILESS_MAIN(SourceConnectionTest)
#include "test_source_connection.moc"
