#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The disk service UDisks2 stand-in (udisks2_template.py, python-dbusmock)
// on the private system bus. Start the PrivateSystemBus first.
class UDisks2Stub final
{
public:
    UDisks2Stub();
    ~UDisks2Stub();

    bool start();
    void stop();

    // A block device with a file system, mounted at mountPoints (none:
    // not mounted); emits InterfacesAdded.
    bool addFilesystem(const QString &name, const QStringList &mountPoints);
    // Mounts or unmounts; emits PropertiesChanged.
    bool setMountPoints(const QString &name, const QStringList &mountPoints);
    // Emits InterfacesRemoved.
    bool removeFilesystem(const QString &name);

private:
    bool callMock(const QString &method, const QVariantList &arguments);

    QProcess m_process;
};
