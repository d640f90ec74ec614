/*
 * Keeps a table of UDisks2 file-system mount points keyed by object path. An asynchronous
 * GetManagedObjects call fills it first. The object manager's InterfacesAdded and
 * InterfacesRemoved signals and PropertiesChanged on the Filesystem interface then keep it
 * current. Every update goes through setMountPoints, which stores only real changes and drops
 * objects with no mount points. mountPointsChanged fires only after a stored change, while the
 * initial reply emits initialMountPointsRead instead.
 */
#include "repo/UDisks2MountWatch.h"

#include "repo/RepoLog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kMountPoints = QStringLiteral("MountPoints");

// "MountPoints" is an array of byte strings, each ending in a NUL byte.
QStringList decodeMountPoints(const QVariant &value)
{
    QStringList points;
    // A value that is not a D-Bus argument, or not an array, yields an empty list, which
    // setMountPoints treats as unmounted.
    if (!value.canConvert<QDBusArgument>())
        return points;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType)
        return points;
    argument.beginArray();
    while (!argument.atEnd()) {
        QByteArray bytes;
        argument >> bytes;
        // Cutting at the first NUL turns the bytes "/media/usb\0" into "/media/usb"; an entry that
        // is empty after the cut is skipped.
        const int end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        if (!bytes.isEmpty())
            points.append(QString::fromLocal8Bit(bytes));
    }
    argument.endArray();
    return points;
}

// Reads an a{sv} dictionary. Unwrapping each variant leaves nested containers such as MountPoints
// as QDBusArgument values for decodeMountPoints to read.
QVariantMap readPropertyMap(const QDBusArgument &argument)
{
    QVariantMap map;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> name >> value;
        argument.endMapEntry();
        map.insert(name, value.variant());
    }
    argument.endMap();
    return map;
}

// a{sa{sv}}: the properties of each interface, by interface name.
QHash<QString, QVariantMap> readInterfaces(const QDBusArgument &argument)
{
    QHash<QString, QVariantMap> interfaces;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        argument.beginMapEntry();
        argument >> name;
        interfaces.insert(name, readPropertyMap(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return interfaces;
}

// Nested D-Bus containers arrive as QDBusArgument; any other type means the message does not have
// the expected shape.
bool isDbusArgument(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QDBusArgument>();
}
} // namespace

UDisks2MountWatch::UDisks2MountWatch(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Both object manager signals come from the service's root path and name objects beneath it.
    bus.connect(kService, kManagerPath, kObjectManager, QStringLiteral("InterfacesAdded"), this,
                SLOT(onInterfacesAdded(QDBusMessage)));
    bus.connect(kService, kManagerPath, kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                SLOT(onInterfacesRemoved(QDBusMessage)));
    // Only the file system interface's changes are delivered (arg0 match),
    // so the program is not woken by other property changes.
    bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), {kFilesystem}, QString(),
                this, SLOT(onPropertiesChanged(QDBusMessage)));
    // The current state is requested only after the signals are connected, so mounts made while
    // the reply is pending still arrive as signals.
    askManagedObjects();
}

QStringList UDisks2MountWatch::mountPoints() const
{
    QStringList all;
    // Lists from all objects are joined without removing duplicates.
    for (const QStringList &points : m_mountPoints)
        all += points;
    return all;
}

void UDisks2MountWatch::askManagedObjects()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus no request is made, so initialMountPointsRead is never emitted.
    if (!bus.isConnected())
        return;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kManagerPath, kObjectManager, QStringLiteral("GetManagedObjects"));
    // The reply is handled in onManagedObjects, which frees this watcher with deleteLater.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &UDisks2MountWatch::onManagedObjects);
}

void UDisks2MountWatch::onManagedObjects(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !isDbusArgument(reply.arguments().first())) {
        // No disk service (a desktop without UDisks2): the mount table
        // monitor still sees every mount.
        return;
    }
    const QDBusArgument objects = reply.arguments().first().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        objects.beginMapEntry();
        objects >> path;
        const QHash<QString, QVariantMap> interfaces = readInterfaces(objects);
        objects.endMapEntry();
        // Objects without a Filesystem interface are skipped; setMountPoints also ignores file
        // systems that have no mount points.
        if (interfaces.contains(kFilesystem))
            setMountPoints(path.path(), decodeMountPoints(interfaces.value(kFilesystem).value(kMountPoints)));
    }
    objects.endMap();
    // Emitted after any well-formed reply, even one with no file systems, but not after an error
    // reply.
    emit initialMountPointsRead();
}

void UDisks2MountWatch::onInterfacesAdded(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || !isDbusArgument(args.at(1)))
        return;
    const QString path = args.at(0).value<QDBusObjectPath>().path();
    const QHash<QString, QVariantMap> interfaces = readInterfaces(args.at(1).value<QDBusArgument>());
    if (!interfaces.contains(kFilesystem))
        return;
    if (setMountPoints(path, decodeMountPoints(interfaces.value(kFilesystem).value(kMountPoints))))
        emit mountPointsChanged();
}

void UDisks2MountWatch::onInterfacesRemoved(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2)
        return;
    const QString path = args.at(0).value<QDBusObjectPath>().path();
    // The second argument lists the removed interface names; only losing Filesystem clears the
    // object's mount points.
    if (!args.at(1).toStringList().contains(kFilesystem))
        return;
    if (setMountPoints(path, {}))
        emit mountPointsChanged();
}

void UDisks2MountWatch::onPropertiesChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The arguments are the interface name, the changed properties and the invalidated property
    // names.
    if (args.size() < 3 || args.at(0).toString() != kFilesystem)
        return;
    const QString path = message.path();
    bool changed = false;
    if (isDbusArgument(args.at(1))) {
        const QVariantMap properties = readPropertyMap(args.at(1).value<QDBusArgument>());
        if (properties.contains(kMountPoints))
            changed = setMountPoints(path, decodeMountPoints(properties.value(kMountPoints)));
    }
    if (args.at(2).toStringList().contains(kMountPoints)) {
        // Invalidated without a value: read it.
        QDBusMessage get = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
        get << kFilesystem << kMountPoints;
        // A blocking call of up to callTimeoutMs on this thread. A failed or timed-out reply
        // leaves the stored points as they were.
        const QDBusMessage reply = QDBusConnection::systemBus().call(get, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            changed = setMountPoints(path, decodeMountPoints(reply.arguments().first().value<QDBusVariant>().variant()));
    }
    if (changed)
        emit mountPointsChanged();
}

bool UDisks2MountWatch::setMountPoints(const QString &objectPath, const QStringList &points)
{
    // Equal lists count as no change, including an empty list for an unknown path, since value()
    // returns an empty list there. The comparison is order-sensitive.
    if (m_mountPoints.value(objectPath) == points)
        return false;
    if (points.isEmpty())
        m_mountPoints.remove(objectPath);
    else
        m_mountPoints.insert(objectPath, points);
    qCDebug(repoLog) << "disk service: mount points of" << objectPath << "now" << points;
    return true;
}
