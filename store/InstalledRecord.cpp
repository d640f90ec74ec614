/*
 * Builds installed-software rows from a catalogue entry or from a row read off the machine. Both
 * paths take the install time from dpkg's file list for the package and the command from the
 * caller.
 */
#include "store/InstalledRecord.h"

#include <QDateTime>
#include <QFileInfo>

SoftwareModel InstalledRecord::fromEntry(const ISoftwareModel &entry, qint16 status, const QString &command)
{
    SoftwareModel row;
    row.packageName = entry.software;
    row.softwareId = entry.id;
    row.title = entry.title;
    row.cv = entry.cversion;
    row.nv = entry.cversion;
    row.installedTime = installedTimeOf(entry.software);
    row.ignored = 0;
    row.size = entry.size;
    row.status = status;
    // Building the row counts as a use, so the last-used time starts at the moment of building.
    row.lastUsedTime = QDateTime::currentMSecsSinceEpoch();
    row.cmd = command;
    row.method = entry.method;
    row.categoryId = entry.categoryId;
    row.sys = entry.isSys;
    row.short_desc = entry.short_desc;
    row.record = 1;
    return row;
}

SoftwareModel InstalledRecord::fromMachine(SoftwareModel row, const ISoftwareModel *entry, const QString &command)
{
    row.cmd = command;
    row.installedTime = installedTimeOf(row.packageName);
    // Without a catalogue entry, the machine row's own id, title, size and description stay as
    // they came in; only the marker fields change.
    if (!entry) {
        row.method = -1;
        row.categoryId = -1;
        row.sys = 1;
        row.record = 0;
        return row;
    }
    row.softwareId = entry->id;
    row.title = entry->title;
    row.size = entry->size;
    row.method = entry->method;
    row.categoryId = entry->categoryId;
    row.sys = entry->isSys;
    row.short_desc = entry->short_desc;
    row.record = 1;
    return row;
}

qint64 InstalledRecord::installedTimeOf(const QString &packageName)
{
    // A package foo gives /var/lib/dpkg/info/foo.list; if that file is absent, the time is now.
    const QFileInfo list(QStringLiteral("/var/lib/dpkg/info/") + packageName + QStringLiteral(".list"));
    return list.exists() ? list.metadataChangeTime().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}
