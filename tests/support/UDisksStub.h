#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The disk service UDisks 1 stand-in (udisks1_template.py, python-dbusmock)
// on the private system bus. Start the PrivateSystemBus first.
class UDisksStub final
{
public:
    UDisksStub();
    ~UDisksStub();

    bool start();
    void stop();

    // connection: "usb" or "scsi"; announce: emit DeviceAdded.
    bool addDevice(const QString &name, const QString &connection, const QStringList &mountPaths,
                   bool optical, bool mounted, bool announce = true);
    // Sets the mount state and emits DeviceChanged.
    bool changeDevice(const QString &name, const QStringList &mountPaths, bool mounted);
    bool removeDevice(const QString &name);

private:
    bool callMock(const QString &method, const QVariantList &arguments);

    QProcess m_process;
};
