// The repository source box with the real helper service (root only): the
// entries on offer, the choice of a source, the list files the helper
// writes, the catalogue connections and the network repository check.
#include "HelperdScriptFolder.h"
#include "MountedMedium.h"
#include "PrivateSystemBus.h"
#include "TempProgramDir.h"
#include "StoreFixture.h"
#include "RootHelperService.h"

#include "base/Globals.h"
#include "repo/AptSourceDeviceManage.h"
#include "ui/RepoSourceBox.h"
#include "repo/RepoSourceList.h"
#include "repo/RepoSwitch.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kNetworkLine = QStringLiteral("deb http://repo.example.org:83/softcenter_new utopic Main\n");

// Opening failure yields the text "<missing>" instead of an empty array, so a test can tell a list
// file that was never written from one emptied on purpose (compare the checks that expect
// QByteArray()).
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Succeeds only when the file opens truncated and every byte is written; empty content therefore
// counts as success (0 == 0) and leaves an empty file.
bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

// Each test function, and each data row, gets a fresh program folder, media folder, combo box,
// watcher, repository switch and source box from init(), torn down in cleanup(). The private bus
// and the root helper service live for the whole run, so anything a test changes in the helper
// (scripts, polkit actions, list files) must be put back by the test or by the next init().
class TestSourceBox final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void networkOnlyWhenNothingElse();
    void offlineWithoutMediumLeavesTheBoxEmpty();
    void mediumIsOfferedWithItsMarkerText();
    void markerReading_data();
    void markerReading();
    void choosingAMediumWritesTheLocalList();
    void choosingTheActiveMediumWritesNothing();
    void aMediumRefusedByPolkitLeavesTheCatalogueWhereItWas_data();
    void aMediumRefusedByPolkitLeavesTheCatalogueWhereItWas();
    void choosingTheNetworkWritesItsListAndChecksTheRepository();
    void deviceRefillNeverStartsTheRepositoryCheck();
    void pagesGetTheSourcesAsMaps();
    void repositoryCheckWritesTheNetworkListWhenDue();
    void repositoryCheckDoesNothingForALocalSource();
    void pulledActiveMediumFallsBackToTheNetwork_data();
    void pulledActiveMediumFallsBackToTheNetwork();

private:
    // Creates <media>/<name>/softcenter/.tal_conf holding the marker, records the medium as
    // mounted and rewrites the mount table, so a later fill finds it; returns the medium's root
    // folder.
    QString addMedium(const QString &name, const QByteArray &marker);
    // Writes the root line first, then one vfat line per recorded medium, all on the same device
    // name; only the mount points differ.
    void writeMountTable();
    bool removeScriptRan() const;
    void fill(int flag);
    // Chooses the item as the user does; a medium's change waits for the
    // helper's answer.
    void choose(int index);

    // Started once in initTestCase before the helper service.
    PrivateSystemBus m_bus;
    std::unique_ptr<RootHelperService> m_helper;
    // Created under /media so medium paths look like real mount points.
    std::unique_ptr<QTemporaryDir> m_media;
    // Holds the mount table file, the fixed folder given to the watcher and the list folder that
    // check_repository.sh reads.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<QComboBox> m_box;
    std::unique_ptr<AptSourceDeviceManage> m_watcher;
    std::unique_ptr<RepoSwitch> m_repoSwitch;
    std::unique_ptr<RepoSourceBox> m_sourceBox;
    std::unique_ptr<QSignalSpy> m_statuses;
    std::unique_ptr<QSignalSpy> m_updates;
    // Counts starts of the repository check thread (RepoSwitch is watched through
    // QThread::started).
    std::unique_ptr<QSignalSpy> m_checks;
    // Mount points written to the mount table on each writeMountTable() call.
    QStringList m_mounted;
};

void TestSourceBox::initTestCase()
{
    // Skips the whole class, not one test, when not root or /media is not writable.
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/media")).isWritable())
        QSKIP("needs root: the helper service runs its scripts and media live under /media");
    QVERIFY(m_bus.start());
    m_helper = std::make_unique<RootHelperService>();
    // The helper's own error text becomes the failure message.
    QVERIFY2(m_helper->start(), qPrintable(m_helper->errorString()));
}

void TestSourceBox::init()
{
    // 0 is the online state here; tests that need offline set -1 themselves before filling.
    netState = 0;
    m_mounted.clear();
    m_media = std::make_unique<QTemporaryDir>(QStringLiteral("/media/swctest-XXXXXX"));
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_media->isValid() && m_work->isValid());
    m_store = std::make_unique<StoreFixture>();
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // The helper's own removeAptlist.sh is a stand-in that only notes that
    // the helper ran it.
    QVERIFY(m_helper->writeScript(QStringLiteral("removeAptlist.sh"),
                                  "#!/bin/sh\necho ran >> \"${0%/*}/removeAptlist.ran\"\n"));
    // The marker and both list files go so each test starts with no list on disk and no trace of
    // the removal script having run.
    QFile::remove(m_helper->scriptFolder() + QStringLiteral("/removeAptlist.ran"));
    QFile::remove(m_helper->localListPath());
    QFile::remove(m_helper->networkListPath());
    // check_repository.sh looks at a list folder of the test's own.
    QDir().mkpath(m_work->filePath(QStringLiteral("lists")));
    qputenv("SWC_APT_SOURCES_DIR", m_work->filePath(QStringLiteral("lists")).toUtf8());
    // The mount table must exist, with only the root line, before the watcher is built from places
    // that name it.
    writeMountTable();

    AptSourceDeviceManage::Places places;
    places.mountTable = m_work->filePath(QStringLiteral("mtab"));
    places.fixedDirectory = m_work->filePath(QStringLiteral("usr"));
    m_box = std::make_unique<QComboBox>();
    m_watcher = std::make_unique<AptSourceDeviceManage>(places);
    m_repoSwitch = std::make_unique<RepoSwitch>(m_dir->path(), QStringLiteral("repo.example.org"));
    m_sourceBox = std::make_unique<RepoSourceBox>(m_box.get(), m_watcher.get(), m_repoSwitch.get());
    m_sourceBox->setProgramDir(m_dir->path());
    m_sourceBox->setLocalListPath(m_helper->localListPath());
    m_sourceBox->setNetworkSourceLine(kNetworkLine);
    // Spies are made last so they count only what the test itself triggers.
    m_statuses = std::make_unique<QSignalSpy>(m_sourceBox.get(), &RepoSourceBox::statusChanged);
    m_updates = std::make_unique<QSignalSpy>(m_sourceBox.get(), &RepoSourceBox::packageListUpdateRequested);
    m_checks = std::make_unique<QSignalSpy>(m_repoSwitch.get(), &QThread::started);
}

void TestSourceBox::cleanup()
{
    // A check thread may still be running; waiting first keeps it from outliving the objects reset
    // below.
    if (m_repoSwitch)
        m_repoSwitch->wait();
    // The source box goes before the switch, watcher and combo box it was built with.
    m_sourceBox.reset();
    m_repoSwitch.reset();
    m_watcher.reset();
    m_box.reset();
    m_store.reset();
    m_dir.reset();
    m_media.reset();
    m_work.reset();
    // Restores the offline state the other tests in the binary see.
    netState = -1;
    qunsetenv("SWC_APT_SOURCES_DIR");
}

// Marker text goes in as given, so data rows can pass empty or malformed content.
QString TestSourceBox::addMedium(const QString &name, const QByteArray &marker)
{
    const QString path = m_media->filePath(name);
    QDir().mkpath(path + QStringLiteral("/softcenter"));
    writeAll(path + QStringLiteral("/softcenter/.tal_conf"), marker);
    m_mounted.append(path);
    writeMountTable();
    return path;
}

void TestSourceBox::writeMountTable()
{
    QByteArray table = "/dev/sda1 / ext4 rw 0 0\n";
    for (const QString &path : qAsConst(m_mounted))
        table += "/dev/sdz1 " + path.toLocal8Bit() + " vfat rw 0 0\n";
    writeAll(m_work->filePath(QStringLiteral("mtab")), table);
}

bool TestSourceBox::removeScriptRan() const
{
    return QFile::exists(m_helper->scriptFolder() + QStringLiteral("/removeAptlist.ran"));
}

void TestSourceBox::fill(int flag)
{
    // fillSourceCombo may start the check thread; wait() returns at once when no thread was
    // started, so this is harmless for Device refills.
    m_sourceBox->fillSourceCombo(flag);
    m_repoSwitch->wait(); // a started check finishes before the test looks
}

void TestSourceBox::choose(int index)
{
    m_box->setCurrentIndex(index); // what the user's choice does before activated()
    m_sourceBox->changeSource(index, RepoSourceBox::UserOrNetwork);
    // Polls up to 30 seconds while running the event loop, so the helper's asynchronous answer
    // over the bus can be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sourceBox->isMediumPending(), 30000);
}

// Online with no medium: a single network entry, which keeps the box hidden, status 0, one check,
// and catalogue files inside the program folder.
void TestSourceBox::networkOnlyWhenNothingElse()
{
    fill(RepoSourceBox::UserOrNetwork);
    QCOMPARE(m_box->count(), 1);
    QVERIFY(m_box->isHidden());
    const RepoInfor network = m_sourceBox->currentEntry();
    QCOMPARE(network.type, qint32(RepoInfor::Network));
    QVERIFY(network.active);
    QCOMPARE(m_box->itemText(0), QStringLiteral("网络源    "));
    QCOMPARE(m_statuses->last().first().value<qint8>(), qint8(0));
    QCOMPARE(m_checks->size(), 1); // an already active network source is checked again
    QCOMPARE(catalogueDbPath, m_dir->filePath(QStringLiteral("softwarecenter2.db")));
    QCOMPARE(categoryDbPath, m_dir->filePath(QStringLiteral("softwarecenter3.db")));
}

// Offline with no medium: no entry at all, exactly one status report of -1 and no check.
void TestSourceBox::offlineWithoutMediumLeavesTheBoxEmpty()
{
    netState = -1;
    fill(RepoSourceBox::UserOrNetwork);
    QCOMPARE(m_box->count(), 0);
    QVERIFY(m_box->isHidden());
    QCOMPARE(m_statuses->size(), 1);
    QCOMPARE(m_statuses->first().first().value<qint8>(), qint8(-1));
    QCOMPARE(m_checks->size(), 0);
}

void TestSourceBox::mediumIsOfferedWithItsMarkerText()
{
    const QString path = addMedium(QStringLiteral("a"), "Name:Repo A\nVersion:1.0\n");
    fill(RepoSourceBox::Device);
    QCOMPARE(m_box->count(), 2);
    QVERIFY(!m_box->isHidden());
    QCOMPARE(m_box->itemText(1), QStringLiteral("Repo A(1.0)      "));
    const RepoInfor local = m_box->itemData(1).value<RepoInfor>();
    QCOMPARE(local.path, path);
    QCOMPARE(local.source, QStringLiteral("deb file://%1 softcenter/").arg(path));
    QCOMPARE(local.type, qint32(RepoInfor::Local));
    QVERIFY(!local.active);
    QCOMPARE(m_box->currentIndex(), 0);

    netState = -1; // offline: only the medium stays, the box hides
    fill(RepoSourceBox::UserOrNetwork);
    QCOMPARE(m_box->count(), 1);
    QVERIFY(m_box->isHidden());
    QCOMPARE(m_box->itemText(0), QStringLiteral("Repo A(1.0)      "));
}

// Parsing rules these rows fix: reading stops at the first empty line or line without a colon, a
// later key overwrites an earlier one, blanks around a line are trimmed, and anything not found
// stays empty.
void TestSourceBox::markerReading_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::newRow("both") << QByteArray("Name:Repo A\nVersion:1.0\n") << "Repo A" << "1.0";
    QTest::newRow("name key only") << QByteArray("Name:\nVersion:2\n") << "" << "2";
    QTest::newRow("empty line ends it") << QByteArray("Name:X\n\nVersion:2\n") << "X" << "";
    QTest::newRow("line without colon ends it") << QByteArray("Name:X\nnocolon\nVersion:2\n") << "X" << "";
    QTest::newRow("later line wins") << QByteArray("Version:1\nName:A\nName:B\n") << "B" << "1";
    QTest::newRow("blanks trimmed") << QByteArray("  Name:C  \n") << "C" << "";
    QTest::newRow("empty file") << QByteArray() << "" << "";
}

void TestSourceBox::markerReading()
{
    QFETCH(QByteArray, marker);
    QFETCH(QString, name);
    QFETCH(QString, version);
    // The same medium name is reused per row; init() gives every row a fresh media folder.
    const QString path = addMedium(QStringLiteral("m"), marker);
    QString readName;
    QString readVersion;
    RepoSourceList::readMarker(path, &readName, &readVersion);
    QCOMPARE(readName, name);
    QCOMPARE(readVersion, version);
}

// A successful switch to a medium: the helper answers true, runs the removal script, writes the
// medium's line with no trailing newline, status becomes 1, one package-list refresh and no
// network check.
void TestSourceBox::choosingAMediumWritesTheLocalList()
{
    const QString path = addMedium(QStringLiteral("a"), "Name:Repo A\nVersion:1.0\n");
    fill(RepoSourceBox::Device);
    QSignalSpy answers(m_sourceBox.get(), &RepoSourceBox::mediumAnswered);
    choose(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().at(1).toBool(), true);
    QVERIFY(removeScriptRan());
    QCOMPARE(readAll(m_helper->localListPath()), QStringLiteral("deb file://%1 softcenter/").arg(path).toUtf8());
    QCOMPARE(m_statuses->last().first().value<qint8>(), qint8(1));
    QCOMPARE(m_updates->size(), 1);
    QCOMPARE(m_checks->size(), 0);
    QCOMPARE(catalogueDbPath, path + QStringLiteral("/softcenter/softwarecenter2.db"));
    QCOMPARE(categoryDbPath, path + QStringLiteral("/softcenter/softwarecenter3.db"));
    QVERIFY(m_box->itemData(1).value<RepoInfor>().active);
    QVERIFY(!m_box->itemData(0).value<RepoInfor>().active);

    // A refill now finds the medium active from the list file.
    fill(RepoSourceBox::Device);
    QCOMPARE(m_box->currentIndex(), 1);
    QCOMPARE(m_updates->size(), 1);
}

void TestSourceBox::choosingTheActiveMediumWritesNothing()
{
    const QString path = addMedium(QStringLiteral("a"), "Name:Repo A\n");
    const QByteArray line = QStringLiteral("deb file://%1 softcenter/").arg(path).toUtf8();
    // The list already names the medium, so the fill makes it the current entry.
    QVERIFY(writeAll(m_helper->localListPath(), line));
    // Backdated by a day so an unchanged modification time below proves the file was not
    // rewritten.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    {
        QFile list(m_helper->localListPath());
        // The file is opened ReadWrite without truncation because setting the time needs an open
        // file and the content must stay.
        QVERIFY(list.open(QIODevice::ReadWrite) && list.setFileTime(old, QFileDevice::FileModificationTime));
    }
    fill(RepoSourceBox::Device);
    QCOMPARE(m_box->currentIndex(), 1);
    // Called directly, not through choose(), because nothing should be pending: the medium is
    // already the source.
    m_sourceBox->changeSource(1, RepoSourceBox::UserOrNetwork);
    QVERIFY(!m_sourceBox->isMediumPending());
    // The helper's removeAptlist.sh would take away the very list that
    // makes the medium the source: it runs only on a change to a medium.
    QVERIFY(!removeScriptRan());
    QCOMPARE(catalogueDbPath, path + QStringLiteral("/softcenter/softwarecenter2.db"));
    QCOMPARE(QFileInfo(m_helper->localListPath()).lastModified(), old);
    QCOMPARE(readAll(m_helper->localListPath()), line);
    QVERIFY(!QFile::exists(m_helper->networkListPath()));
    QCOMPARE(m_updates->size(), 0);
    QCOMPARE(m_checks->size(), 0);
}

// Two ways a medium change fails; both must leave the network source fully in place.
void TestSourceBox::aMediumRefusedByPolkitLeavesTheCatalogueWhereItWas_data()
{
    QTest::addColumn<bool>("refusedByPolkit");
    // polkit says no: the helper does nothing at all.
    QTest::newRow("refused by polkit") << true;
    // The helper took the lists away and then could not write the
    // medium's: the list in use is written back.
    QTest::newRow("the medium's list cannot be written") << false;
}

void TestSourceBox::aMediumRefusedByPolkitLeavesTheCatalogueWhereItWas()
{
    QFETCH(bool, refusedByPolkit);
    addMedium(QStringLiteral("a"), "Name:Repo A\n");
    QVERIFY(writeAll(m_helper->networkListPath(), kNetworkLine.toUtf8()));
    fill(RepoSourceBox::Device);
    QCOMPARE(m_box->currentIndex(), 0);
    const QString catalogue = catalogueDbPath;
    const QString category = categoryDbPath;
    QCOMPARE(catalogue, m_dir->filePath(QStringLiteral("softwarecenter2.db")));
    const int statuses = m_statuses->size();
    QSignalSpy answers(m_sourceBox.get(), &RepoSourceBox::mediumAnswered);
    if (refusedByPolkit) {
        // An empty set of allowed actions refuses every helper call.
        QVERIFY(m_helper->polkit().setAllowed({}));
    } else {
        // As the shipped script does to the lists; the local list's place
        // is taken by a folder, so the helper cannot write it.
        QVERIFY(m_helper->writeScript(QStringLiteral("removeAptlist.sh"),
                                      "#!/bin/sh\necho ran >> \"${0%/*}/removeAptlist.ran\"\nrm -f '"
                                          + m_helper->networkListPath().toUtf8() + "'\n"));
        // A folder at the local list path makes the helper's write fail after the script has
        // already removed the network list.
        QVERIFY(QDir().mkpath(m_helper->localListPath()));
    }
    choose(1);
    // Allowed actions come back right after the choice, before any check can fail and return
    // early, so later tests are not left refused.
    QVERIFY(m_helper->polkit().setAllowed(HelperdScriptFolder::allActions()));
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().at(1).toBool(), false);
    QCOMPARE(removeScriptRan(), !refusedByPolkit);
    // The catalogue connections, the status and the box stay with the
    // network source; no package-list refresh; its list is in place.
    QCOMPARE(catalogueDbPath, catalogue);
    QCOMPARE(categoryDbPath, category);
    QCOMPARE(m_statuses->size(), statuses);
    QCOMPARE(m_updates->size(), 0);
    QCOMPARE(m_box->currentIndex(), 0);
    QVERIFY(m_box->itemData(0).value<RepoInfor>().active);
    QVERIFY(!m_box->itemData(1).value<RepoInfor>().active);
    // In the second row the script deleted this file, so equal content shows the list in use was
    // written back.
    QCOMPARE(readAll(m_helper->networkListPath()), kNetworkLine.toUtf8());
    if (!refusedByPolkit)
        QVERIFY(QDir(m_helper->localListPath()).removeRecursively());
    QVERIFY(!QFileInfo(m_helper->localListPath()).isFile());
}

// Starts from the medium being the source (its line is in the local list), then switches to the
// network by hand.
void TestSourceBox::choosingTheNetworkWritesItsListAndChecksTheRepository()
{
    const QString path = addMedium(QStringLiteral("a"), "Name:Repo A\n");
    QVERIFY(writeAll(m_helper->localListPath(), QStringLiteral("deb file://%1 softcenter/").arg(path).toUtf8()));
    fill(RepoSourceBox::Device);
    QCOMPARE(m_box->currentIndex(), 1);
    m_box->setCurrentIndex(0);
    m_sourceBox->changeSource(0, RepoSourceBox::UserOrNetwork);
    // Choosing the network starts the check thread; waiting lets its work finish before the files
    // are read.
    m_repoSwitch->wait();
    QCOMPARE(readAll(m_helper->networkListPath()), kNetworkLine.toUtf8());
    QCOMPARE(readAll(m_helper->localListPath()), QByteArray()); // emptied by the network choice
    QCOMPARE(m_statuses->last().first().value<qint8>(), qint8(0));
    QCOMPARE(m_checks->size(), 1);
    QCOMPARE(catalogueDbPath, m_dir->filePath(QStringLiteral("softwarecenter2.db")));
}

// A Device fill never starts the check, whether the network or an unseen medium is in use.
void TestSourceBox::deviceRefillNeverStartsTheRepositoryCheck()
{
    fill(RepoSourceBox::Device); // network already active
    QCOMPARE(m_checks->size(), 0);
    // A local line for a medium this session never saw (another user's, or
    // one not plugged in): it is the source in use and stays so; nothing is
    // written and no check starts, on a media change as on a network one.
    QVERIFY(writeAll(m_helper->localListPath(), "deb file:///media/gone softcenter/"));
    // Both flags are tried: a UserOrNetwork fill also leaves the unseen medium alone, unlike the
    // network-only case where it starts a check.
    fill(RepoSourceBox::Device);
    fill(RepoSourceBox::UserOrNetwork);
    QCOMPARE(readAll(m_helper->networkListPath()), QByteArray("<missing>"));
    QCOMPARE(readAll(m_helper->localListPath()), QByteArray("deb file:///media/gone softcenter/"));
    QCOMPARE(m_checks->size(), 0);
    const RepoInfor inUse = m_sourceBox->currentEntry();
    QCOMPARE(inUse.type, qint32(RepoInfor::UnseenMedium));
    QVERIFY(inUse.active);
    // The unseen medium's entry takes its name from the last folder of the path in the list line.
    QCOMPARE(inUse.name, QStringLiteral("未连接的介质（gone）"));
    // Visible because the box now holds the network entry and the unseen-medium entry.
    QVERIFY(!m_box->isHidden());
    // The user's own choice of the network changes it.
    m_box->setCurrentIndex(0);
    m_sourceBox->changeSource(0, RepoSourceBox::UserOrNetwork);
    m_repoSwitch->wait();
    QCOMPARE(readAll(m_helper->networkListPath()), kNetworkLine.toUtf8());
    QCOMPARE(readAll(m_helper->localListPath()), QByteArray());
}

// No fill happens first: showRepoInfor builds the list itself, reading the mount table, and gives
// the network entry type 1 and a medium type 2.
void TestSourceBox::pagesGetTheSourcesAsMaps()
{
    const QString path = addMedium(QStringLiteral("a"), "Name:Repo A\nVersion:1.0\n");
    const QVariantList list = m_sourceBox->showRepoInfor();
    QCOMPARE(list.size(), 2);
    const QVariantMap network = list.at(0).toMap();
    QCOMPARE(network.value(QStringLiteral("type")).toInt(), 1);
    QCOMPARE(network.value(QStringLiteral("active")).toBool(), true);
    QCOMPARE(network.value(QStringLiteral("source")).toString(), kNetworkLine);
    const QVariantMap local = list.at(1).toMap();
    QCOMPARE(local.value(QStringLiteral("name")).toString(), QStringLiteral("Repo A"));
    QCOMPARE(local.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    QCOMPARE(local.value(QStringLiteral("path")).toString(), path);
    QCOMPARE(local.value(QStringLiteral("type")).toInt(), 2);
}

// Runs the check directly: with no list in the test's list folder it writes the network list and
// emits updateRepo, waited for up to 15 seconds.
void TestSourceBox::repositoryCheckWritesTheNetworkListWhenDue()
{
    QSignalSpy updated(m_repoSwitch.get(), &RepoSwitch::updateRepo);
    m_repoSwitch->start();
    QVERIFY(updated.wait(15000));
    QCOMPARE(readAll(m_helper->networkListPath()), kNetworkLine.toUtf8());
}

void TestSourceBox::repositoryCheckDoesNothingForALocalSource()
{
    // A local-*.list file in the folder the check reads marks a local source.
    QVERIFY(writeAll(m_work->filePath(QStringLiteral("lists/local-zudarivodidaravuz.list")),
                     "deb file:///media/x softcenter/"));
    QSignalSpy updated(m_repoSwitch.get(), &RepoSwitch::updateRepo);
    m_repoSwitch->start();
    QVERIFY(m_repoSwitch->wait(15000));
    // Lets a queued updateRepo from the finished thread reach the spy before it is counted.
    QTest::qWait(0);
    QCOMPARE(updated.size(), 0);
    QVERIFY(!QFile::exists(m_helper->networkListPath()));
}

// Online keeps the network entry beside the medium and falls back to status 0; offline leaves the
// medium alone and falls back to -1.
void TestSourceBox::pulledActiveMediumFallsBackToTheNetwork_data()
{
    QTest::addColumn<int>("network");
    QTest::addColumn<int>("entriesWithMedium");
    QTest::addColumn<int>("statusAfterPull");
    QTest::newRow("online") << 0 << 2 << 0;
    QTest::newRow("offline") << -1 << 1 << -1;
}

void TestSourceBox::pulledActiveMediumFallsBackToTheNetwork()
{
    QFETCH(int, network);
    QFETCH(int, entriesWithMedium);
    QFETCH(int, statusAfterPull);
    netState = qint16(network);
    // A real mount under the media folder, watched the way the window
    // watches it: the mount table, no disk service.
    AptSourceDeviceManage::Places places;
    places.mountTable = QStringLiteral("/proc/self/mounts");
    // Only mounts under this test's media folder count as media, so other real mounts on the
    // machine are ignored.
    places.mediaPrefixes = QStringList{m_media->path()};
    places.fixedDirectory = m_work->filePath(QStringLiteral("usr"));
    // A separate watcher, combo box and source box from the fixture's, sharing only the fixture's
    // repository switch.
    AptSourceDeviceManage watcher(places);
    QComboBox box;
    RepoSourceBox sourceBox(&box, &watcher, m_repoSwitch.get());
    sourceBox.setProgramDir(m_dir->path());
    sourceBox.setLocalListPath(m_helper->localListPath());
    sourceBox.setNetworkSourceLine(kNetworkLine);
    connect(&watcher, &AptSourceDeviceManage::DeviceAdded, &sourceBox,
            [&sourceBox] { sourceBox.fillSourceCombo(RepoSourceBox::Device); });
    connect(&watcher, &AptSourceDeviceManage::DeviceRemoved, &sourceBox,
            [&sourceBox] { sourceBox.fillSourceCombo(RepoSourceBox::Device); });
    QSignalSpy statuses(&sourceBox, &RepoSourceBox::statusChanged);
    // The box is filled once before the mount so the later count change comes from the watcher's
    // DeviceAdded.
    sourceBox.fillSourceCombo(RepoSourceBox::Device);

    MountedMedium medium(m_media->filePath(QStringLiteral("PULLED")), "Name:Stick\n");
    QVERIFY(medium.isValid());
    QVERIFY(medium.addFile(QStringLiteral("softcenter/softwarecenter2.db"), "catalogue"));
    QVERIFY(medium.addFile(QStringLiteral("softcenter/softwarecenter3.db"), "categories"));
    QVERIFY(medium.mount());
    QTRY_COMPARE_WITH_TIMEOUT(box.count(), entriesWithMedium, 10000);
    // The medium is the last entry in both rows.
    const int mediumIndex = box.count() - 1;
    box.setCurrentIndex(mediumIndex);
    sourceBox.changeSource(mediumIndex, RepoSourceBox::UserOrNetwork);
    // The catalogue moves once the helper has said yes to the medium's list.
    QTRY_COMPARE_WITH_TIMEOUT(catalogueDbPath, medium.mountPoint() + QStringLiteral("/softcenter/softwarecenter2.db"),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && statuses.last().first().value<qint8>() == qint8(1), 10000);

    QVERIFY(medium.unmount());
    // Unmounting makes the watcher report DeviceRemoved; the refill drops the medium's entry and
    // the catalogue falls back to the program folder.
    QTRY_COMPARE_WITH_TIMEOUT(catalogueDbPath, m_dir->filePath(QStringLiteral("softwarecenter2.db")), 10000);
    QCOMPARE(categoryDbPath, m_dir->filePath(QStringLiteral("softwarecenter3.db")));
    QCOMPARE(statuses.last().first().value<qint8>(), qint8(statusAfterPull));
    QCOMPARE(box.count(), entriesWithMedium - 1);
    // Only online is there a network entry to become active and lists to rewrite.
    if (network == 0) {
        QVERIFY(sourceBox.currentEntry().active);
        QCOMPARE(sourceBox.currentEntry().type, qint32(RepoInfor::Network));
        QCOMPARE(readAll(m_helper->networkListPath()), kNetworkLine.toUtf8());
        QCOMPARE(readAll(m_helper->localListPath()), QByteArray());
    }
}

QTEST_MAIN(TestSourceBox)
#include "test_source_box.moc"
