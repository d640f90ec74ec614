#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>

class MountTableMonitor;
class UDisks2MountWatch;

// Finds local software repositories: media mounted where the desktop's
// automounter puts them (/media/<user>/<label>, /media/<label>,
// /run/media/<user>/<label>) and the fixed directory /usr that carry the
// marker file "softcenter/.tal_conf". Tells when such a medium comes
// (DeviceAdded) or goes (DeviceRemoved). It hears of mounts from the mount
// table itself (GIO's unix mount monitor, no disk service needed), from
// UDisks2 (the disk service of today's desktops) and from UDisks 1 (older
// ones).
class AptSourceDeviceManage : public QObject
{
    Q_OBJECT

public:
    struct Places
    {
        QString mountTable = QStringLiteral("/etc/mtab");
        // A mount point is a medium when it is one of these folders or lies
        // below one (whole path components: /mediax is not below /media).
        QStringList mediaPrefixes{QStringLiteral("/media"), QStringLiteral("/run/media")};
        QString fixedDirectory = QStringLiteral("/usr");
    };

    static const int propertyTimeoutMs = 4000;

    explicit AptSourceDeviceManage(QObject *parent = nullptr);
    AptSourceDeviceManage(const Places &places, QObject *parent = nullptr);
    ~AptSourceDeviceManage() override;

    // Mount points under a media prefix holding the marker, in mount table
    // order, then those only the disk service reported, then the fixed
    // directory when it holds the marker.
    QStringList mountedRepositories() const;
    static bool holdsRepository(const QString &directory);

    // Device property reads; a failed read gives empty text, an empty list
    // or false.
    QString connectionInterface(const QString &devicePath) const;
    QStringList mountPaths(const QString &devicePath) const;
    bool isOpticalDisc(const QString &devicePath) const;
    bool isMounted(const QString &devicePath) const;

    QString lastEvent() const;

signals:
    void DeviceAdded(const QString &path);
    void DeviceRemoved();

public slots:
    void slotDeviceAdded(const QDBusObjectPath &dbusObjPath);
    void slotDeviceAdded(const QString &udi);
    void slotDeviceChanged(const QDBusObjectPath &dbusObjPath);
    void slotDeviceRemoved(const QDBusObjectPath &dbusObjPath);
    void scan();
    // Compares the repository media with the last known ones: DeviceAdded
    // for each new one, one DeviceRemoved when any went away.
    void reconcile();

private:
    bool isMediaPath(const QString &mountPoint) const;
    bool isDeviceReachable(const QString &devicePath, const char *slotName, int line) const;
    QVariant deviceProperty(const QString &devicePath, const QString &name) const;
    void emitIfRepository(const QString &devicePath);

    Places m_places;
    QString m_lastEvent;
    MountTableMonitor *m_mountTable = nullptr;
    UDisks2MountWatch *m_udisks2 = nullptr;
    QStringList m_knownMedia;
};
