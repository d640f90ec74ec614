// The terminal package monitor against a dpkg status file of the test's own:
// APT is pointed at an empty package list and at a status file in a
// temporary folder, so every change of the installed set is the test's.
#include "base/Globals.h"
#include "store/LocalSoftwareManager.h"
#include "tasks/TerminalPkgActionMonitor.h"

#include <apt-pkg/configuration.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The pause between polls handed to the monitor; at 50 ms a wait for 20 polls takes about a
// second.
const int kFastPollMs = 50;
// Upper bound for every wait in this file: when it runs out, the check fails instead of hanging
// the run.
const int kWaitMs = 30000;

// One dpkg status record marked "install ok installed". The trailing blank line lets records be
// joined into a file with one record per package.
QByteArray stanza(const QString &name)
{
    return "Package: " + name.toUtf8()
        + "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
          "Maintainer: swcenter tests <tests@localhost>\nArchitecture: all\nVersion: 1.0\n"
          "Description: fake package of the monitor test\n\n";
}

} // namespace

class TestTerminalMonitor final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void compareSets_data();
    void compareSets();
    void unreadableStartIsRetriedAndBecomesTheBaseline();
    void installAndRemovalBetweenPollsGiveOneSignalEach();
    void noCacheBuildWhileStatusIsUnchanged();
    void stopEndsTheThreadAndIsRepeatable();

private:
    // dpkg writes a new status file and renames it over the old one.
    void writeStatus(const QStringList &installed);
    // Returns true once the monitor's poll counter has moved morePolls past its value at the call,
    // and false on timeout.
    bool waitForPolls(TerminalPkgActionMonitor &monitor, int morePolls);

    // Holds the sources, lists and dpkg folders for the whole run. Only the status file is reset
    // between tests, so anything else left here carries over.
    QTemporaryDir m_dir;
    QString m_statusFile;
    // Destroyed in cleanup(), so one test's monitor is gone before the next test's init() removes
    // the status file.
    std::unique_ptr<TerminalPkgActionMonitor> m_monitor;
};

void TestTerminalMonitor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The object is built only so that the global aptReady is set; it is not used afterwards.
    LocalSoftwareManager initialiseApt;
    QVERIFY(aptReady);
    // mkpath also creates dpkg itself. dpkg/updates is where noCacheBuildWhileStatusIsUnchanged
    // later drops a journal entry.
    QDir(m_dir.path()).mkpath(QStringLiteral("lists/partial"));
    QDir(m_dir.path()).mkpath(QStringLiteral("sources.list.d"));
    QDir(m_dir.path()).mkpath(QStringLiteral("dpkg/updates"));
    QFile sources(m_dir.filePath(QStringLiteral("sources.list")));
    QVERIFY(sources.open(QIODevice::WriteOnly));
    sources.close();
    // APT remembers the status file of its first cache build, so the paths
    // are set once, before any build of this process.
    m_statusFile = m_dir.filePath(QStringLiteral("dpkg/status"));
    _config->Set("Dir::Etc::SourceList", m_dir.filePath(QStringLiteral("sources.list")).toStdString());
    _config->Set("Dir::Etc::SourceParts", m_dir.filePath(QStringLiteral("sources.list.d")).toStdString());
    _config->Set("Dir::State::Lists", m_dir.filePath(QStringLiteral("lists")).toStdString());
    // An empty name turns off APT's on-disk cache files, so every build reads the status file
    // afresh.
    _config->Set("Dir::Cache::pkgcache", "");
    _config->Set("Dir::Cache::srcpkgcache", "");
    _config->Set("Dir::State::status", m_statusFile.toStdString());
}

void TestTerminalMonitor::init()
{
    // The first test depends on having no status file at start. Removing a file that is not there
    // fails quietly.
    QFile::remove(m_statusFile);
}

void TestTerminalMonitor::cleanup()
{
    // Resetting an empty pointer does nothing, so this is fine after tests that build no monitor.
    m_monitor.reset();
}

void TestTerminalMonitor::writeStatus(const QStringList &installed)
{
    QByteArray content;
    for (const QString &name : installed)
        content += stanza(name);
    // The new file sits next to the old one so that rename() stays on one filesystem and swaps the
    // file in one step. The monitor never sees a half-written file.
    const QString fresh = m_statusFile + QStringLiteral("-new");
    QFile file(fresh);
    // A failing QVERIFY here returns only from this helper. The test is marked failed, but the
    // caller's next lines still run.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_statusFile).constData()) == 0);
}

bool TestTerminalMonitor::waitForPolls(TerminalPkgActionMonitor &monitor, int morePolls)
{
    // The target is relative to the current count: with 7 polls done and morePolls 3, this waits
    // until the count reaches 10.
    const int target = monitor.pollCount() + morePolls;
    return QTest::qWaitFor([&] { return monitor.pollCount() >= target; }, kWaitMs);
}

void TestTerminalMonitor::compareSets_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("now");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("removed");

    const QStringList abc{"a", "b", "c"};
    // Each row gives the old list and the new list, then the expected installed and removed names.
    QTest::newRow("unchanged") << abc << abc << QStringList() << QStringList();
    QTest::newRow("one added") << abc << QStringList{"a", "b", "x", "c"} << QStringList{"x"} << QStringList();
    QTest::newRow("one removed") << abc << QStringList{"a", "c"} << QStringList() << QStringList{"b"};
    // Installed names come in the order of "now" (y, then x). Removed names come in the order of
    // "before" (a, then c).
    QTest::newRow("added and removed in order") << abc << QStringList{"y", "b", "x"}
                                                << QStringList{"y", "x"} << QStringList{"a", "c"};
    // Occurrences are counted: a second "a" counts as one more install even though "a" was there
    // before.
    QTest::newRow("twice now, once before") << QStringList{"a", "b"} << QStringList{"a", "b", "a"}
                                            << QStringList{"a"} << QStringList();
    // The reverse case: one of the two copies of "a" has gone, so "a" is reported removed once.
    QTest::newRow("twice before, once now") << QStringList{"a", "a", "b"} << QStringList{"b", "a"}
                                            << QStringList() << QStringList{"a"};
    QTest::newRow("order alone is no change") << abc << QStringList{"c", "a", "b"} << QStringList() << QStringList();
}

void TestTerminalMonitor::compareSets()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, now);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, removed);
    // The "stale" entries check that compareSets replaces the output lists rather than appending
    // to them.
    QStringList gotInstalled{"stale"};
    QStringList gotRemoved{"stale"};
    TerminalPkgActionMonitor::compareSets(before, now, &gotInstalled, &gotRemoved);
    QCOMPARE(gotInstalled, installed);
    QCOMPARE(gotRemoved, removed);
}

void TestTerminalMonitor::unreadableStartIsRetriedAndBecomesTheBaseline()
{
    m_monitor = std::make_unique<TerminalPkgActionMonitor>(nullptr, kFastPollMs);
    QSignalSpy installs(m_monitor.get(), &TerminalPkgActionMonitor::terminalInstallPkg);
    QSignalSpy removals(m_monitor.get(), &TerminalPkgActionMonitor::terminalRemovePkg);
    m_monitor->start();
    // With no status file, three polls still run and none of them yields a set.
    QVERIFY(waitForPolls(*m_monitor, 3));
    // No status file: nothing installed can be read, and every poll tries again.
    QVERIFY(m_monitor->installedPackages().isEmpty());
    // A poll that reads nothing builds again, so there is at least one build per poll.
    QVERIFY(m_monitor->cacheBuildCount() >= 3);

    writeStatus({"swc-fake-a", "swc-fake-b"});
    QVERIFY(QTest::qWaitFor([&] { return m_monitor->installedPackages().size() == 2; }, kWaitMs));
    // Two more polls give a wrongly emitted signal for the baseline time to show up.
    QVERIFY(waitForPolls(*m_monitor, 2));
    // The first readable set is where the comparison starts, not a change.
    QCOMPARE(installs.count(), 0);
    QCOMPARE(removals.count(), 0);

    writeStatus({"swc-fake-a", "swc-fake-b", "swc-fake-c"});
    QVERIFY(installs.wait(kWaitMs));
    QCOMPARE(installs.takeFirst().at(0).toString(), QStringLiteral("swc-fake-c"));
}

void TestTerminalMonitor::installAndRemovalBetweenPollsGiveOneSignalEach()
{
    writeStatus({"swc-fake-a", "swc-fake-b"});
    // The status is written before start, so the very first readable poll already sees two
    // packages.
    m_monitor = std::make_unique<TerminalPkgActionMonitor>(nullptr, kFastPollMs);
    QSignalSpy installs(m_monitor.get(), &TerminalPkgActionMonitor::terminalInstallPkg);
    QSignalSpy removals(m_monitor.get(), &TerminalPkgActionMonitor::terminalRemovePkg);
    m_monitor->start();
    QVERIFY(QTest::qWaitFor([&] { return m_monitor->installedPackages().size() == 2; }, kWaitMs));

    writeStatus({"swc-fake-a", "swc-fake-b", "swc-fake-new"});
    QVERIFY(installs.wait(kWaitMs));
    // Three more polls after the signal make sure the same change is not reported again.
    QVERIFY(waitForPolls(*m_monitor, 3));
    QCOMPARE(installs.count(), 1);
    QCOMPARE(installs.at(0).at(0).toString(), QStringLiteral("swc-fake-new"));
    QCOMPARE(removals.count(), 0);

    // Drops swc-fake-a and keeps the others, so exactly one removal is expected.
    writeStatus({"swc-fake-b", "swc-fake-new"});
    QVERIFY(removals.wait(kWaitMs));
    QVERIFY(waitForPolls(*m_monitor, 3));
    QCOMPARE(removals.count(), 1);
    QCOMPARE(removals.at(0).at(0).toString(), QStringLiteral("swc-fake-a"));
    QCOMPARE(installs.count(), 1);
}

void TestTerminalMonitor::noCacheBuildWhileStatusIsUnchanged()
{
    writeStatus({"swc-fake-a"});
    m_monitor = std::make_unique<TerminalPkgActionMonitor>(nullptr, kFastPollMs);
    m_monitor->start();
    QVERIFY(QTest::qWaitFor([&] { return !m_monitor->installedPackages().isEmpty(); }, kWaitMs));
    const int builds = m_monitor->cacheBuildCount();
    // One build reads the first set.
    QCOMPARE(builds, 1);
    // Twenty polls over an unchanged status file add no build, so the monitor decides without
    // reading the cache.
    QVERIFY(waitForPolls(*m_monitor, 20));
    QCOMPARE(m_monitor->cacheBuildCount(), builds);

    // A journal entry in dpkg's updates folder means dpkg is at work.
    QFile journal(m_dir.filePath(QStringLiteral("dpkg/updates/0001")));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();
    // Creating the entry leaves the status file as it was, yet one build follows. The five polls
    // after it show that the entry's lasting presence brings no further builds.
    QVERIFY(QTest::qWaitFor([&] { return m_monitor->cacheBuildCount() == builds + 1; }, kWaitMs));
    QVERIFY(waitForPolls(*m_monitor, 5));
    QCOMPARE(m_monitor->cacheBuildCount(), builds + 1);
    // Removed here because init() clears only the status file, and a leftover entry would reach
    // the next test.
    QVERIFY(journal.remove());
}

void TestTerminalMonitor::stopEndsTheThreadAndIsRepeatable()
{
    writeStatus({"swc-fake-a"});
    // An hour's pause: a stop() that waited for it to run out would end
    // the test by its time limit.
    m_monitor = std::make_unique<TerminalPkgActionMonitor>(nullptr, 3600 * 1000);
    m_monitor->start();
    // After the first poll, the monitor is in its long pause when stop() is called.
    QVERIFY(QTest::qWaitFor([&] { return m_monitor->pollCount() >= 1; }, kWaitMs));
    m_monitor->stop();
    QVERIFY(m_monitor->isFinished());
    // A second stop() on a finished monitor must return and leave it finished.
    m_monitor->stop();
    QVERIFY(m_monitor->isFinished());
}

// A main without a GUI; the .moc include is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(TestTerminalMonitor)
#include "test_terminal_monitor.moc"
