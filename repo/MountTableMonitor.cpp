// GIO's headers name a struct member "signals", which Qt defines as a
// keyword: they come before any Qt header.
#include <gio/gunixmounts.h>

#include "repo/MountTableMonitor.h"

MountTableMonitor::MountTableMonitor(QObject *parent)
    : QObject(parent)
{
    // The monitor reports in the thread-default main context of this
    // thread: the GUI thread's, which Qt's GLib dispatcher iterates.
    GUnixMountMonitor *monitor = g_unix_mount_monitor_get();
    if (!monitor)
        return;
    m_monitor = monitor;
    m_handler = g_signal_connect(monitor, "mounts-changed", G_CALLBACK(&MountTableMonitor::onMountsChanged), this);
}

MountTableMonitor::~MountTableMonitor()
{
    if (!m_monitor)
        return;
    g_signal_handler_disconnect(m_monitor, m_handler);
    g_object_unref(m_monitor);
}

bool MountTableMonitor::isWatching() const
{
    return m_monitor != nullptr;
}

void MountTableMonitor::onMountsChanged(void *, void *self)
{
    emit static_cast<MountTableMonitor *>(self)->mountsChanged();
}
