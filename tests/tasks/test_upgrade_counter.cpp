// The upgrade count and the tray's hint, without a window: each step of a
// sequence names what the counter then holds.
#include "tasks/UpgradeCounter.h"

#include <QTest>

class TestUpgradeCounter final : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void takingTheHintClearsItOnce();
};

// One event: "set N", "check N", "ignore" or "restore".
struct Event
{
    // Only "set" and "check" are matched by name; apply() treats every other kind as a step.
    QString kind;
    // Used only by "set" and "check".
    int value = 0;
};

// Needed so that a QList<Event> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Event>)

namespace {

Event setTo(int n) { return {QStringLiteral("set"), n}; }
Event check(int n) { return {QStringLiteral("check"), n}; }
Event ignore() { return {QStringLiteral("ignore")}; }
Event restore() { return {QStringLiteral("restore")}; }

// A step is taken with true only for "ignore". "restore", and any unknown kind, step with false.
void apply(UpgradeCounter &counter, const Event &event)
{
    if (event.kind == QLatin1String("set"))
        counter.set(event.value);
    else if (event.kind == QLatin1String("check"))
        counter.applyCheck(event.value);
    else
        counter.step(event.kind == QLatin1String("ignore"));
}

} // namespace

void TestUpgradeCounter::sequences_data()
{
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("hint");

    QTest::newRow("nothing yet") << QList<Event>{} << 0 << false;
    // A check that finds 4 upgrades sets the count to 4 and raises the hint.
    QTest::newRow("a check finds some") << QList<Event>{check(4)} << 4 << true;
    // The counter is hidden then; its last figure stays for the next show.
    QTest::newRow("a check finds none") << QList<Event>{check(4), check(0)} << 4 << false;
    // A negative count leaves the 3 in place. set() never raises the hint, so it stays false.
    QTest::newRow("a failed count changes nothing") << QList<Event>{setTo(3), setTo(-1)} << 3 << false;
    // set() changes the figure, 2 becomes 5, while the hint raised by the check stays.
    QTest::newRow("a count leaves the hint alone") << QList<Event>{check(2), setTo(5)} << 5 << true;
    QTest::newRow("a count of none takes the hint down") << QList<Event>{check(2), setTo(0)} << 0 << false;
    QTest::newRow("ignoring the last one") << QList<Event>{check(1), ignore()} << 0 << false;
    // Ignoring one of 3 leaves 2, and the hint stays raised because some remain.
    QTest::newRow("ignoring one of several") << QList<Event>{check(3), ignore()} << 2 << true;
    // Restoring from an empty counter gives 1 and raises the hint.
    QTest::newRow("restoring one") << QList<Event>{restore()} << 1 << true;
    QTest::newRow("ignore and restore") << QList<Event>{check(2), ignore(), restore()} << 2 << true;
}

void TestUpgradeCounter::sequences()
{
    QFETCH(QList<Event>, events);
    QFETCH(int, count);
    QFETCH(bool, hint);
    UpgradeCounter counter;
    for (const Event &event : events)
        apply(counter, event);
    QCOMPARE(counter.count(), count);
    QCOMPARE(counter.hasUpgrades(), hint);
}

void TestUpgradeCounter::takingTheHintClearsItOnce()
{
    UpgradeCounter counter;
    QVERIFY(!counter.takeHint());
    // applyCheck returns true here because it finds upgrades.
    QVERIFY(counter.applyCheck(2));
    QVERIFY(counter.takeHint());
    QVERIFY(!counter.hasUpgrades());
    // The second take finds nothing: the hint is cleared by taking it.
    QVERIFY(!counter.takeHint());
    QCOMPARE(counter.count(), 2); // the count itself stays
}

QTEST_GUILESS_MAIN(TestUpgradeCounter)
#include "test_upgrade_counter.moc"
