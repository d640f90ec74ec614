#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>

// Finds local software repositories: media mounted under /media and the
// fixed directory /usr that carry the marker file "softcenter/.tal_conf".
// Listens to UDisks (version 1) on the system bus and tells when such a
// medium comes (DeviceAdded) or goes (DeviceRemoved).
class AptSourceDeviceManage : public QObject
{
    Q_OBJECT

public:
    struct Places
    {
        QString mountTable = QStringLiteral("/etc/mtab");
        QString mediaPrefix = QStringLiteral("/media");
        QString fixedDirectory = QStringLiteral("/usr");
    };

    static const int propertyTimeoutMs = 4000;

    explicit AptSourceDeviceManage(QObject *parent = nullptr);
    AptSourceDeviceManage(const Places &places, QObject *parent = nullptr);

    // Mount points under the media prefix holding the marker, in mount
    // table order, then the fixed directory when it holds the marker.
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

private:
    bool isDeviceReachable(const QString &devicePath, const char *slotName, int line) const;
    QVariant deviceProperty(const QString &devicePath, const QString &name) const;
    void emitIfRepository(const QString &devicePath);

    Places m_places;
    QString m_lastEvent;
};
