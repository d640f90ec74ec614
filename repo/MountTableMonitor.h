#pragma once

#include <QObject>

// Tells when the machine's mount table changes, through GIO's unix mount
// monitor: no disk service is needed, and nothing wakes the program while
// nothing is mounted or unmounted (the kernel marks the mount table
// readable, GLib's main loop, which Qt's event dispatcher runs, hears it).
class MountTableMonitor : public QObject
{
    Q_OBJECT

public:
    explicit MountTableMonitor(QObject *parent = nullptr);
    ~MountTableMonitor() override;

    // False when GIO gave no monitor (the table is then only read on other
    // notifications).
    bool isWatching() const;

signals:
    void mountsChanged();

private:
    static void onMountsChanged(void *monitor, void *self);

    void *m_monitor = nullptr;     // GUnixMountMonitor
    unsigned long m_handler = 0;
};
