// The removable-media watcher: UDisks notifications from the stand-in disk
// service on the private system bus, and the mount table read for the
// repository media.
#include "PrivateSystemBus.h"
#include "UDisksStub.h"

#include "repo/AptSourceDeviceManage.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestMediaWatcher final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void usbStickWithMarkerIsAnnouncedOnItsChange();
    void usbStickWithoutMarkerIsNotAnnounced();
    void usbChangeWithoutAddIsNotAnnouncedButListed();
    void unpluggedUsbStickIsRemoved();
    void opticalDiscMountedAndEjected();
    void otherConnectionsAreIgnored();
    void propertiesOfAMissingDeviceReadEmpty();
    void mountTable_data();
    void mountTable();
    void fixedDirectoryIsListedLastEvenWithoutMountTable();
    void noDiskServiceNoSignal();

private:
    QString medium(const QString &name, bool withMarker);
    // Rewrites the table from scratch with the root line first. Each point gets a "/dev/sdz1 …
    // vfat" line, with the path written exactly as given.
    void writeMountTable(const QStringList &mountPoints);
    AptSourceDeviceManage::Places places() const;

    PrivateSystemBus m_bus;
    UDisksStub m_udisks;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owned by the test: created in init, deleted in cleanup before the folder it reads.
    AptSourceDeviceManage *m_watcher = nullptr;
    int m_devices = 0;
};

void TestMediaWatcher::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_udisks.start());
}

void TestMediaWatcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("media"))));
    writeMountTable({});
    // The table is written before the watcher is built, so the watcher starts with no media.
    m_watcher = new AptSourceDeviceManage(places());
}

void TestMediaWatcher::cleanup()
{
    delete m_watcher;
    m_watcher = nullptr;
    m_dir.reset();
}

AptSourceDeviceManage::Places TestMediaWatcher::places() const
{
    AptSourceDeviceManage::Places p;
    p.mountTable = m_dir->filePath(QStringLiteral("mtab"));
    p.mediaPrefixes = QStringList{m_dir->filePath(QStringLiteral("media"))};
    p.fixedDirectory = m_dir->filePath(QStringLiteral("usr"));
    return p;
}

QString TestMediaWatcher::medium(const QString &name, bool withMarker)
{
    const QString path = m_dir->filePath(QStringLiteral("media/") + name);
    QDir().mkpath(path + QStringLiteral("/softcenter"));
    if (withMarker) {
        QFile marker(path + QStringLiteral("/softcenter/.tal_conf"));
        marker.open(QIODevice::WriteOnly);
        marker.write("Name:Repo A\nVersion:1.0\n");
    }
    return path;
}

void TestMediaWatcher::writeMountTable(const QStringList &mountPoints)
{
    QFile table(m_dir->filePath(QStringLiteral("mtab")));
    table.open(QIODevice::WriteOnly | QIODevice::Truncate);
    table.write("/dev/sda1 / ext4 rw 0 0\n");
    for (const QString &point : mountPoints)
        table.write(QStringLiteral("/dev/sdz1 %1 vfat rw 0 0\n").arg(point).toLocal8Bit());
}

// The lastEvent wait makes sure the add notification has been handled before the change. The
// medium is announced only when a change carries its mount path, and a second change with the same
// path announces it again.
void TestMediaWatcher::usbStickWithMarkerIsAnnouncedOnItsChange()
{
    const QString path = medium(QStringLiteral("stick"), true);
    QSignalSpy added(m_watcher, &AptSourceDeviceManage::DeviceAdded);
    const QString name = QStringLiteral("usb%1").arg(++m_devices);
    QVERIFY(m_udisks.addDevice(name, QStringLiteral("usb"), {}, false, false));
    QTRY_COMPARE(m_watcher->lastEvent(), QStringLiteral("DeviceAdded"));
    QCOMPARE(added.size(), 0); // plugged, not yet mounted
    QVERIFY(m_udisks.changeDevice(name, {path}, true));
    QTRY_COMPARE(added.size(), 1);
    QCOMPARE(added.first().first().toString(), path);
    // A remount is announced again.
    QVERIFY(m_udisks.changeDevice(name, {path}, true));
    QTRY_COMPARE(added.size(), 2);
}

// Absence cannot be awaited with QTRY, so a fixed 300 ms wait gives a wrong signal time to arrive.
void TestMediaWatcher::usbStickWithoutMarkerIsNotAnnounced()
{
    const QString path = medium(QStringLiteral("plain"), false);
    QSignalSpy added(m_watcher, &AptSourceDeviceManage::DeviceAdded);
    const QString name = QStringLiteral("usb%1").arg(++m_devices);
    QVERIFY(m_udisks.addDevice(name, QStringLiteral("usb"), {}, false, false));
    QTRY_COMPARE(m_watcher->lastEvent(), QStringLiteral("DeviceAdded"));
    QVERIFY(m_udisks.changeDevice(name, {path}, true));
    QTest::qWait(300);
    QCOMPARE(added.size(), 0);
}

// The mount table already names the path, and no add was observed first. The later change must not
// announce the medium, but the listing still shows it from the table.
void TestMediaWatcher::usbChangeWithoutAddIsNotAnnouncedButListed()
{
    const QString path = medium(QStringLiteral("early"), true);
    writeMountTable({path});
    QSignalSpy added(m_watcher, &AptSourceDeviceManage::DeviceAdded);
    const QString name = QStringLiteral("usb%1").arg(++m_devices);
    QVERIFY(m_udisks.addDevice(name, QStringLiteral("usb"), {path}, false, true, false));
    QVERIFY(m_udisks.changeDevice(name, {path}, true));
    QTest::qWait(300);
    QCOMPARE(added.size(), 0);
    QCOMPARE(m_watcher->mountedRepositories(), QStringList{path});
}

// After the device is removed, lastEvent is reset to an empty string.
void TestMediaWatcher::unpluggedUsbStickIsRemoved()
{
    const QString name = QStringLiteral("usb%1").arg(++m_devices);
    QVERIFY(m_udisks.addDevice(name, QStringLiteral("usb"), {}, false, false));
    QTRY_COMPARE(m_watcher->lastEvent(), QStringLiteral("DeviceAdded"));
    QSignalSpy removed(m_watcher, &AptSourceDeviceManage::DeviceRemoved);
    QVERIFY(m_udisks.removeDevice(name));
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(m_watcher->lastEvent(), QString());
}

// The disc is announced when a change carries its mount path. A change with no path and false
// withdraws it, and the add count stays at one.
void TestMediaWatcher::opticalDiscMountedAndEjected()
{
    const QString path = medium(QStringLiteral("cdrom"), true);
    QSignalSpy added(m_watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(m_watcher, &AptSourceDeviceManage::DeviceRemoved);
    const QString name = QStringLiteral("sr%1").arg(++m_devices);
    QVERIFY(m_udisks.addDevice(name, QStringLiteral("scsi"), {}, true, false, false));
    QVERIFY(m_udisks.changeDevice(name, {path}, true));
    QTRY_COMPARE(added.size(), 1);
    QCOMPARE(added.first().first().toString(), path);
    QVERIFY(m_udisks.changeDevice(name, {}, false)); // ejected
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(added.size(), 1);
}

// An "ata" device gets neither signal, whether it is mounted or unmounted.
void TestMediaWatcher::otherConnectionsAreIgnored()
{
    const QString path = medium(QStringLiteral("disk"), true);
    QSignalSpy added(m_watcher, &AptSourceDeviceManage::DeviceAdded);
    QSignalSpy removed(m_watcher, &AptSourceDeviceManage::DeviceRemoved);
    const QString name = QStringLiteral("ata%1").arg(++m_devices);
    QVERIFY(m_udisks.addDevice(name, QStringLiteral("ata"), {}, false, false));
    QVERIFY(m_udisks.changeDevice(name, {path}, true));
    QVERIFY(m_udisks.changeDevice(name, {}, false));
    QTest::qWait(300);
    QCOMPARE(added.size(), 0);
    QCOMPARE(removed.size(), 0);
}

void TestMediaWatcher::propertiesOfAMissingDeviceReadEmpty()
{
    const QString missing = QStringLiteral("/org/freedesktop/UDisks/devices/none");
    QCOMPARE(m_watcher->connectionInterface(missing), QString());
    QCOMPARE(m_watcher->mountPaths(missing), QStringList());
    QVERIFY(!m_watcher->isOpticalDisc(missing));
    QVERIFY(!m_watcher->isMounted(missing));
}

// In the table and listed columns, "@" expands to the media folder with its trailing slash, while
// "%outside" and "%beside" become the extra folders made in mountTable.
void TestMediaWatcher::mountTable_data()
{
    QTest::addColumn<QStringList>("media");     // created with marker, under the prefix
    QTest::addColumn<QStringList>("table");     // mount points written, in order
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("in table order") << QStringList{"b", "a"} << QStringList{"@b", "@a"} << QStringList{"@b", "@a"};
    QTest::newRow("outside the prefix") << QStringList{"b"} << QStringList{"%outside", "@b"} << QStringList{"@b"};
    // mediax/b begins with the same characters as the media folder's path. So a plain
    // string-prefix test would wrongly accept it, and the row expects it left out.
    QTest::newRow("beside the prefix, same first letters") << QStringList{"b"} << QStringList{"%beside", "@b"}
                                                            << QStringList{"@b"};
    QTest::newRow("without marker") << QStringList{} << QStringList{"@nomarker"} << QStringList{};
    // The table holds the text "\040" as written. The row expects nothing listed, even though a
    // marked folder "with space" exists.
    QTest::newRow("escaped blank in the name") << QStringList{"with space"} << QStringList{"@with\\040space"}
                                               << QStringList{};
}

// Each row also gets a marker-less medium and two marked folders outside the prefix. Only the
// table decides which of them the watcher sees.
void TestMediaWatcher::mountTable()
{
    QFETCH(QStringList, media);
    QFETCH(QStringList, table);
    QFETCH(QStringList, listed);
    for (const QString &name : media)
        medium(name, true);
    medium(QStringLiteral("nomarker"), false);
    // A repository mounted outside the media folder.
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QDir().mkpath(outside + QStringLiteral("/softcenter"));
    QFile(outside + QStringLiteral("/softcenter/.tal_conf")).open(QIODevice::WriteOnly);
    // One in a folder whose name only starts like the media folder's.
    const QString beside = m_dir->filePath(QStringLiteral("mediax/b"));
    QDir().mkpath(beside + QStringLiteral("/softcenter"));
    QFile(beside + QStringLiteral("/softcenter/.tal_conf")).open(QIODevice::WriteOnly);
    const QString prefix = m_dir->filePath(QStringLiteral("media/"));
    // Example: "@b" becomes "<tmp>/media/b", because filePath keeps the slash in "media/". Each
    // entry goes through all three replacements.
    auto expand = [&](QStringList list) {
        for (QString &entry : list)
            entry.replace(QLatin1Char('@'), prefix)
                .replace(QLatin1String("%outside"), outside)
                .replace(QLatin1String("%beside"), beside);
        return list;
    };
    writeMountTable(expand(table));
    QCOMPARE(m_watcher->mountedRepositories(), expand(listed));
}

// The fixed directory's marker is an empty file, and it is still listed, after the mounted stick.
// Once the table file is deleted, the fixed directory alone remains.
void TestMediaWatcher::fixedDirectoryIsListedLastEvenWithoutMountTable()
{
    const QString stick = medium(QStringLiteral("stick"), true);
    const QString usr = m_dir->filePath(QStringLiteral("usr"));
    QDir().mkpath(usr + QStringLiteral("/softcenter"));
    QFile marker(usr + QStringLiteral("/softcenter/.tal_conf"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    writeMountTable({stick});
    QCOMPARE(m_watcher->mountedRepositories(), (QStringList{stick, usr}));
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("mtab"))));
    QCOMPARE(m_watcher->mountedRepositories(), QStringList{usr});
}

void TestMediaWatcher::noDiskServiceNoSignal()
{
    m_udisks.stop();
    QSignalSpy removed(m_watcher, &AptSourceDeviceManage::DeviceRemoved);
    m_watcher->slotDeviceRemoved(QDBusObjectPath(QStringLiteral("/org/freedesktop/UDisks/devices/x")));
    m_watcher->slotDeviceAdded(QStringLiteral("/org/freedesktop/UDisks/devices/x"));
    QCOMPARE(removed.size(), 0);
    QCOMPARE(m_watcher->lastEvent(), QString());
    QVERIFY(m_udisks.start());
}

// The watcher needs no widgets, so the GUI-less main is used.
QTEST_GUILESS_MAIN(TestMediaWatcher)
#include "test_media_watcher.moc"
