#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class QDBusMessage;
class QDBusPendingCallWatcher;

// Follows the file systems that the disk service UDisks2 mounts, through
// its object manager ("InterfacesAdded", "InterfacesRemoved") and the
// "MountPoints" property of org.freedesktop.UDisks2.Filesystem. Keeps the
// mount points by object path and tells when they change.
class UDisks2MountWatch : public QObject
{
    Q_OBJECT

public:
    static const int callTimeoutMs = 4000;

    explicit UDisks2MountWatch(QObject *parent = nullptr);

    // Every mount point the service reports, in no particular order.
    QStringList mountPoints() const;

signals:
    // A mount or unmount after start.
    void mountPointsChanged();
    // The service's answer about what was mounted before the watch began.
    void initialMountPointsRead();

private slots:
    void onInterfacesAdded(const QDBusMessage &message);
    void onInterfacesRemoved(const QDBusMessage &message);
    void onPropertiesChanged(const QDBusMessage &message);
    void onManagedObjects(QDBusPendingCallWatcher *call);

private:
    void askManagedObjects();
    // Sets (or drops, for an empty list) the mount points of one object;
    // true when they changed.
    bool setMountPoints(const QString &objectPath, const QStringList &points);

    QHash<QString, QStringList> m_mountPoints;
};
