/*
 * Keeps the list of mounted repository media and announces changes through DeviceAdded and
 * DeviceRemoved. The mount table monitor and the UDisks2 watch both call reconcile, which rereads
 * the mount table and the watch's mount points and compares the result with m_knownMedia.
 * Separately, UDisks 1 signals reach the device slots, which read device properties through
 * blocking D-Bus calls and emit directly. Those slots share m_lastEvent, so a USB DeviceChanged
 * counts only after an accepted DeviceAdded. Media present at construction are recorded without
 * being announced.
 */
#include "repo/AptSourceDeviceManage.h"

#include "repo/MountTableMonitor.h"
#include "repo/RepoLog.h"
#include "repo/UDisks2MountWatch.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
const QString kService = QStringLiteral("org.freedesktop.UDisks");
const QString kServicePath = QStringLiteral("/org/freedesktop/UDisks");
const QString kServiceInterface = QStringLiteral("org.freedesktop.UDisks");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UDisks.Device");
const QString kAddedEvent = QStringLiteral("DeviceAdded");
}

AptSourceDeviceManage::AptSourceDeviceManage(QObject *parent)
    : AptSourceDeviceManage(Places(), parent)
{
}

AptSourceDeviceManage::AptSourceDeviceManage(const Places &places, QObject *parent)
    : QObject(parent)
    , m_places(places)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    bus.connect(kService, kServicePath, kServiceInterface, QStringLiteral("DeviceAdded"), this,
                SLOT(slotDeviceAdded(QDBusObjectPath)));
    bus.connect(kService, kServicePath, kServiceInterface, QStringLiteral("DeviceRemoved"), this,
                SLOT(slotDeviceRemoved(QDBusObjectPath)));
    bus.connect(kService, kServicePath, kServiceInterface, QStringLiteral("DeviceChanged"), this,
                SLOT(slotDeviceChanged(QDBusObjectPath)));
    // Runs once control returns to the event loop, after construction has finished.
    QTimer::singleShot(0, this, &AptSourceDeviceManage::scan);

    m_mountTable = new MountTableMonitor(this);
    connect(m_mountTable, &MountTableMonitor::mountsChanged, this, &AptSourceDeviceManage::reconcile);
    m_udisks2 = new UDisks2MountWatch(this);
    connect(m_udisks2, &UDisks2MountWatch::mountPointsChanged, this, &AptSourceDeviceManage::reconcile);
    // The watch's first reading replaces the known list, so media mounted before that reading are
    // not announced as new.
    connect(m_udisks2, &UDisks2MountWatch::initialMountPointsRead, this,
            [this] { m_knownMedia = mountedRepositories(); });
    // Media already there at start are listed, not announced.
    m_knownMedia = mountedRepositories();
}

AptSourceDeviceManage::~AptSourceDeviceManage() = default;

void AptSourceDeviceManage::reconcile()
{
    const QStringList now = mountedRepositories();
    // QStringList equality depends on order. A mere reorder passes this test, but the loops below
    // then find nothing gone or new and emit nothing.
    if (now == m_knownMedia)
        return;
    const QStringList before = m_knownMedia;
    m_knownMedia = now;
    // Removals produce one DeviceRemoved without a path, sent before any DeviceAdded. For example,
    // before [/media/u/A, /usr] and now [/media/u/B, /usr] give DeviceRemoved, then
    // DeviceAdded("/media/u/B").
    bool anyGone = false;
    for (const QString &path : before)
        anyGone = anyGone || !now.contains(path);
    if (anyGone) {
        qCDebug(repoLog) << "repository media went away; now" << now;
        emit DeviceRemoved();
    }
    for (const QString &path : now) {
        if (!before.contains(path)) {
            qCDebug(repoLog) << "repository medium mounted at" << path;
            emit DeviceAdded(path);
        }
    }
}

bool AptSourceDeviceManage::isMediaPath(const QString &mountPoint) const
{
    // Whole path components: /mediax/stick is no medium.
    for (QString folder : m_places.mediaPrefixes) {
        // Trailing slashes are dropped, but a lone "/" is kept. So "/media/" matches
        // "/media/stick", while "/mediax/stick" fails both the equality and the "/media/" prefix
        // test.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (mountPoint == folder || mountPoint.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString AptSourceDeviceManage::lastEvent() const
{
    return m_lastEvent;
}

void AptSourceDeviceManage::scan()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService))
        return;
    // The answer changes nothing; asking does not wait for it.
    bus.asyncCall(QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                 QStringLiteral("GetAllDevices")),
                  propertyTimeoutMs);
}

bool AptSourceDeviceManage::isDeviceReachable(const QString &devicePath, const char *slotName, int line) const
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Checks run in order and the first failure wins: bus connection, then a path starting with
    // "/", then UDisks 1 registration. A failure is logged with the calling slot's name and
    // rejects the event.
    QString error;
    if (!bus.isConnected())
        error = bus.lastError().message();
    else if (devicePath.isEmpty() || !QDBusObjectPath(devicePath).path().startsWith(QLatin1Char('/')))
        error = QStringLiteral("invalid device path");
    else if (!bus.interface()->isServiceRegistered(kService))
        error = QStringLiteral("the disk service is not on the bus");
    if (error.isEmpty())
        return true;
    qCDebug(repoLog, "%s,%s,%d error message:%s\n", "aptsourcedevicemanage", slotName, line, qPrintable(error));
    return false;
}

void AptSourceDeviceManage::slotDeviceAdded(const QDBusObjectPath &dbusObjPath)
{
    slotDeviceAdded(dbusObjPath.path());
}

void AptSourceDeviceManage::slotDeviceAdded(const QString &udi)
{
    // Cleared first, so a rejected add leaves no marker for the next DeviceChanged.
    m_lastEvent.clear();
    if (isDeviceReachable(udi, "slotDeviceAdded", 104))
        m_lastEvent = kAddedEvent;
}

void AptSourceDeviceManage::slotDeviceRemoved(const QDBusObjectPath &dbusObjPath)
{
    m_lastEvent.clear();
    // Emits for any reachable device, without checking whether it held a repository.
    if (isDeviceReachable(dbusObjPath.path(), "slotDeviceRemoved", 287))
        emit DeviceRemoved();
}

void AptSourceDeviceManage::slotDeviceChanged(const QDBusObjectPath &dbusObjPath)
{
    const QString device = dbusObjPath.path();
    if (!isDeviceReachable(device, "slotDeviceChanged", 128))
        return;
    // USB devices are announced only after an accepted DeviceAdded. SCSI optical discs are
    // announced when mounted and reported removed when not. Other connection types are ignored.
    // Each property read is its own blocking call.
    const QString connection = connectionInterface(device);
    if (connection == QLatin1String("usb")) {
        if (m_lastEvent == kAddedEvent)
            emitIfRepository(device);
    } else if (connection == QLatin1String("scsi")) {
        const bool optical = isOpticalDisc(device);
        if (isMounted(device) && optical)
            emitIfRepository(device);
        else if (!isMounted(device) && optical)
            emit DeviceRemoved();
    }
}

void AptSourceDeviceManage::emitIfRepository(const QString &devicePath)
{
    // Only the first mount path is checked and announced.
    const QStringList paths = mountPaths(devicePath);
    if (!paths.isEmpty() && holdsRepository(paths.first()))
        emit DeviceAdded(paths.first());
}

QVariant AptSourceDeviceManage::deviceProperty(const QString &devicePath, const QString &name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, devicePath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << kDeviceInterface << name;
    // Blocks for up to propertyTimeoutMs. An error reply or empty arguments yields an invalid
    // QVariant, which callers turn into empty text, false or an empty list.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, propertyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString AptSourceDeviceManage::connectionInterface(const QString &devicePath) const
{
    return deviceProperty(devicePath, QStringLiteral("DriveConnectionInterface")).toString();
}

QStringList AptSourceDeviceManage::mountPaths(const QString &devicePath) const
{
    const QVariant value = deviceProperty(devicePath, QStringLiteral("DeviceMountPaths"));
    // A D-Bus string array arrives as a QDBusArgument inside the variant and must be demarshalled.
    // Any other value falls back to toStringList.
    if (value.canConvert<QDBusArgument>()) {
        QStringList paths;
        value.value<QDBusArgument>() >> paths;
        return paths;
    }
    return value.toStringList();
}

bool AptSourceDeviceManage::isOpticalDisc(const QString &devicePath) const
{
    return deviceProperty(devicePath, QStringLiteral("DeviceIsOpticalDisc")).toBool();
}

bool AptSourceDeviceManage::isMounted(const QString &devicePath) const
{
    return deviceProperty(devicePath, QStringLiteral("DeviceIsMounted")).toBool();
}

bool AptSourceDeviceManage::holdsRepository(const QString &directory)
{
    // Only the marker file's existence counts here; RepoSourceList::readMarker reads its contents.
    return QFileInfo::exists(directory + QStringLiteral("/softcenter/.tal_conf"));
}

QStringList AptSourceDeviceManage::mountedRepositories() const
{
    QStringList found;
    QFile table(m_places.mountTable);
    if (table.open(QIODevice::ReadOnly)) {
        while (true) {
            // Lines are split on single spaces, and the second field is the mount point. The loop
            // ends at the first line with fewer than two fields, which includes the empty read at
            // end of file.
            const QStringList fields = QString::fromLocal8Bit(table.readLine()).trimmed().split(QLatin1Char(' '));
            if (fields.size() < 2)
                break;
            const QString mountPoint = fields.at(1);
            // A mount point listed twice is kept once.
            if (isMediaPath(mountPoint) && holdsRepository(mountPoint) && !found.contains(mountPoint))
                found.append(mountPoint);
        }
    }
    // The disk service's mount points are in the table as well; one it
    // reports before the table shows it is not missed.
    if (m_udisks2) {
        for (const QString &mountPoint : m_udisks2->mountPoints()) {
            if (isMediaPath(mountPoint) && holdsRepository(mountPoint) && !found.contains(mountPoint))
                found.append(mountPoint);
        }
    }
    // The fixed directory is checked last and needs no media prefix.
    if (holdsRepository(m_places.fixedDirectory))
        found.append(m_places.fixedDirectory);
    return found;
}
