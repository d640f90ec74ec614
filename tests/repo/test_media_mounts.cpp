// The media watch on today's desktops: real mounts seen through the mount
// table monitor with no disk service at all, and the UDisks2 signal path
// against the UDisks2 stand-in on the private system bus. Root only (it
// mounts).
#include "MountedMedium.h"
#include "PrivateSystemBus.h"
#include "UDisks2Stub.h"

#include "repo/AptSourceDeviceManage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

// Written as softcenter/.tal_conf, the file that makes a folder count as a repository medium.
// MountedMedium takes it as its second argument, and the plain medium below passes an empty array
// instead.
const QByteArray kMarker = "Name:Repo A\nVersion:1.0\n";

// Returns the first argument of each recorded DeviceAdded emission, in emission order. For a spy
// that caught nothing it returns an empty list.
QStringList addedPaths(const QSignalSpy &spy)
{
    QStringList paths;
    for (const QList<QVariant> &call : spy)
        paths.append(call.first().toString());
    return paths;
}

QString pidText()
{
    return QString::number(::getpid());
}

} // namespace

// m_bus is started once for the whole case. m_udisks2 is created by the first test that needs it
// and reused after that. m_dir is made new before each test and dropped after it.
class TestMediaMounts final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Real mounts, no disk service on the bus.
    void mountAndUnmountWhereverTheAutomounterPutsIt_data();
    void mountAndUnmountWhereverTheAutomounterPutsIt();
    void mediumWithoutMarkerIsNeitherAnnouncedNorListed();
    void mediumMountedBeforeStartIsListedNotAnnounced();

    // The UDisks2 stand-in (the mount table is a file of the test's own).
    void udisks2MountUnmountAndPull();
    void udisks2MediumWithoutMarkerOrOutsideMediaIsIgnored();
    void udisks2MediumMountedBeforeStartIsListedNotAnnounced();

private:
    AptSourceDeviceManage::Places realPlaces() const;
    AptSourceDeviceManage::Places stubPlaces() const;
    QString stubMedium(const QString &name, bool withMarker) const;
    bool startUDisks2();

    PrivateSystemBus m_bus;
    std::unique_ptr<UDisks2Stub> m_udisks2;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMediaMounts::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the test mounts file systems");
    QVERIFY(m_bus.start());
}

void TestMediaMounts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("media"))));
    QFile table(m_dir->filePath(QStringLiteral("mtab")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("/dev/sda1 / ext4 rw 0 0\n");
}

// Deletes the temporary folder together with the stub media made in it. Those folders are never
// really mounted.
void TestMediaMounts::cleanup()
{
    m_dir.reset();
}

// Uses the mount table and media prefixes that AptSourceDeviceManage::Places has by default.
AptSourceDeviceManage::Places TestMediaMounts::realPlaces() const
{
    // The machine's mount table and media folders; only the fixed
    // directory is the test's, so a marker under /usr cannot interfere.
    AptSourceDeviceManage::Places p;
    p.fixedDirectory = m_dir->filePath(QStringLiteral("usr"));
    return p;
}

AptSourceDeviceManage::Places TestMediaMounts::stubPlaces() const
{
    AptSourceDeviceManage::Places p;
    p.mountTable = m_dir->filePath(QStringLiteral("mtab"));
    p.mediaPrefixes = QStringList{m_dir->filePath(QStringLiteral("media"))};
    p.fixedDirectory = m_dir->filePath(QStringLiteral("usr"));
    return p;
}

// The softcenter folder is created even without a marker, so only the .tal_conf file tells a plain
// medium from a marked one. Open and write results are not checked.
QString TestMediaMounts::stubMedium(const QString &name, bool withMarker) const
{
    const QString path = m_dir->filePath(QStringLiteral("media/") + name);
    QDir().mkpath(path + QStringLiteral("/softcenter"));
    if (withMarker) {
        QFile marker(path + QStringLiteral("/softcenter/.tal_conf"));
        marker.open(QIODevice::WriteOnly);
        marker.write(kMarker);
    }
    return path;
}

bool TestMediaMounts::startUDisks2()
{
    if (m_udisks2)
        return true;
    m_udisks2 = std::make_unique<UDisks2Stub>();
    return m_udisks2->start();
}

// Three places where automounters put media. The first and third rows use the same label under a
// different per-process user folder.
void TestMediaMounts::mountAndUnmountWhereverTheAutomounterPutsIt_data()
{
    QTest::addColumn<QString>("mountPoint");
    QTest::newRow("/media/<user>/<label>") << QStringLiteral("/media/swcuser%1/REPO_A").arg(pidText());
    QTest::newRow("/media/<label>") << QStringLiteral("/media/swcREPO%1").arg(pidText());
    QTest::newRow("/run/media/<user>/<label>") << QStringLiteral("/run/media/swcuser%1/REPO_A").arg(pidText());
}

// The mount and unmount are real, and the watcher has to notice them with no disk service. The
// delay before each signal is logged. The removal check accepts one or more DeviceRemoved
// emissions.
void TestMediaMounts::mountAndUnmountWhereverTheAutomounterPutsIt()
{
    QFETCH(QString, mountPoint);
    AptSourceDeviceManage watcher(realPlaces());
    QSignalSpy added(&watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(&watcher, &AptSourceDeviceManage::DeviceRemoved);
    MountedMedium medium(mountPoint, kMarker);
    QVERIFY(medium.isValid());
    QVERIFY(!watcher.mountedRepositories().contains(mountPoint));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(medium.mount());
    QTRY_VERIFY_WITH_TIMEOUT(addedPaths(added).contains(mountPoint), 10000);
    qInfo("announced %lld ms after the mount", qint64(clock.elapsed()));
    QVERIFY(watcher.mountedRepositories().contains(mountPoint));
    QCOMPARE(removed.size(), 0);

    clock.restart();
    QVERIFY(medium.unmount());
    QTRY_VERIFY_WITH_TIMEOUT(removed.size() >= 1, 10000);
    qInfo("withdrawn %lld ms after the unmount", qint64(clock.elapsed()));
    QVERIFY(!watcher.mountedRepositories().contains(mountPoint));
}

void TestMediaMounts::mediumWithoutMarkerIsNeitherAnnouncedNorListed()
{
    AptSourceDeviceManage watcher(realPlaces());
    QSignalSpy added(&watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(&watcher, &AptSourceDeviceManage::DeviceRemoved);
    MountedMedium plain(QStringLiteral("/media/swcPLAIN%1").arg(pidText()), QByteArray());
    MountedMedium marked(QStringLiteral("/media/swcMARKED%1").arg(pidText()), kMarker);
    QVERIFY(plain.isValid() && marked.isValid());

    // The plain medium first; the marked one after it shows the watch has
    // seen both mounts.
    QVERIFY(plain.mount());
    QVERIFY(marked.mount());
    QTRY_VERIFY_WITH_TIMEOUT(addedPaths(added).contains(marked.mountPoint()), 10000);
    QVERIFY(!addedPaths(added).contains(plain.mountPoint()));
    QVERIFY(!watcher.mountedRepositories().contains(plain.mountPoint()));

    QVERIFY(plain.unmount());
    QVERIFY(marked.unmount());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.mountedRepositories().contains(marked.mountPoint()), 10000);
    // The QTRY waits for the marked medium's withdrawal. The 300 ms wait then gives a late second
    // emission time to show up before the count is checked again.
    QTRY_COMPARE(removed.size(), 1); // the plain medium's going is no news
    QTest::qWait(300);
    QCOMPARE(removed.size(), 1);
}

// The medium is mounted before the watcher exists. The watcher's first listing must include it
// with no DeviceAdded, yet its unmount must still be signalled.
void TestMediaMounts::mediumMountedBeforeStartIsListedNotAnnounced()
{
    MountedMedium medium(QStringLiteral("/media/swcEARLY%1").arg(pidText()), kMarker);
    QVERIFY(medium.isValid() && medium.mount());
    AptSourceDeviceManage watcher(realPlaces());
    QSignalSpy added(&watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(&watcher, &AptSourceDeviceManage::DeviceRemoved);
    QVERIFY(watcher.mountedRepositories().contains(medium.mountPoint()));
    QVERIFY(medium.unmount());
    QTRY_VERIFY_WITH_TIMEOUT(removed.size() >= 1, 10000);
    QVERIFY(!addedPaths(added).contains(medium.mountPoint()));
}

void TestMediaMounts::udisks2MountUnmountAndPull()
{
    QVERIFY(startUDisks2());
    AptSourceDeviceManage watcher(stubPlaces());
    QSignalSpy added(&watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(&watcher, &AptSourceDeviceManage::DeviceRemoved);
    const QString path = stubMedium(QStringLiteral("stick"), true);
    const QString name = QStringLiteral("sdb1_%1").arg(pidText());

    QVERIFY(m_udisks2->addFilesystem(name, {})); // plugged, not yet mounted
    QVERIFY(m_udisks2->setMountPoints(name, {path}));
    QTRY_COMPARE(added.size(), 1);
    QCOMPARE(added.first().first().toString(), path);
    QCOMPARE(watcher.mountedRepositories(), QStringList{path});
    QCOMPARE(removed.size(), 0);

    QVERIFY(m_udisks2->setMountPoints(name, {})); // unmounted
    QTRY_COMPARE(removed.size(), 1);
    QVERIFY(watcher.mountedRepositories().isEmpty());

    QVERIFY(m_udisks2->setMountPoints(name, {path})); // mounted again
    QTRY_COMPARE(added.size(), 2);
    QVERIFY(m_udisks2->removeFilesystem(name)); // pulled while mounted
    QTRY_COMPARE(removed.size(), 2);
    QVERIFY(watcher.mountedRepositories().isEmpty());
    QCOMPARE(added.size(), 2);
}

// Three filesystems are reported with mount points. One is under the prefix without a marker, one
// has a marker but lies outside the prefix, and one is under the prefix with a marker. Only the
// last may be announced or listed. The loop at the end removes all three by name.
void TestMediaMounts::udisks2MediumWithoutMarkerOrOutsideMediaIsIgnored()
{
    QVERIFY(startUDisks2());
    AptSourceDeviceManage watcher(stubPlaces());
    QSignalSpy added(&watcher, &AptSourceDeviceManage::DeviceAdded);
    const QString plain = stubMedium(QStringLiteral("plain"), false);
    QTemporaryDir elsewhere;
    QVERIFY(QDir().mkpath(elsewhere.filePath(QStringLiteral("softcenter"))));
    QFile outsideMarker(elsewhere.filePath(QStringLiteral("softcenter/.tal_conf")));
    QVERIFY(outsideMarker.open(QIODevice::WriteOnly));
    outsideMarker.write(kMarker);
    outsideMarker.close();
    const QString marked = stubMedium(QStringLiteral("marked"), true);

    QVERIFY(m_udisks2->addFilesystem(QStringLiteral("plain_%1").arg(pidText()), {plain}));
    QVERIFY(m_udisks2->addFilesystem(QStringLiteral("outside_%1").arg(pidText()), {elsewhere.path()}));
    QVERIFY(m_udisks2->addFilesystem(QStringLiteral("marked_%1").arg(pidText()), {marked}));
    QTRY_COMPARE(added.size(), 1); // the marked one, announced last
    QCOMPARE(added.first().first().toString(), marked);
    QCOMPARE(watcher.mountedRepositories(), QStringList{marked});
    for (const QString &name : {QStringLiteral("plain_"), QStringLiteral("outside_"), QStringLiteral("marked_")})
        QVERIFY(m_udisks2->removeFilesystem(name + pidText()));
}

void TestMediaMounts::udisks2MediumMountedBeforeStartIsListedNotAnnounced()
{
    QVERIFY(startUDisks2());
    const QString path = stubMedium(QStringLiteral("early"), true);
    const QString name = QStringLiteral("early_%1").arg(pidText());
    QVERIFY(m_udisks2->addFilesystem(name, {path}));
    AptSourceDeviceManage watcher(stubPlaces());
    QSignalSpy added(&watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(&watcher, &AptSourceDeviceManage::DeviceRemoved);
    // The service's answer about what it has mounted comes in shortly.
    QTRY_COMPARE(watcher.mountedRepositories(), QStringList{path});
    QCOMPARE(added.size(), 0);
    QVERIFY(m_udisks2->removeFilesystem(name));
    QTRY_COMPARE(removed.size(), 1);
}

// No QApplication widgets are used here, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(TestMediaMounts)
#include "test_media_mounts.moc"
