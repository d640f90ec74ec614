/*
 * Maps package names to installed statuses, then stamps each matching catalogue entry with the
 * status for its name.
 */
#include "store/InstalledStateMerge.h"

#include <QHash>

void InstalledStateMerge::apply(QList<ISoftwareModel> &entries, const QList<SoftwareModel> &installedRows)
{
    // A hash by package name keeps this linear in both lists.
    QHash<QString, qint16> statusByName;
    statusByName.reserve(installedRows.size());
    for (const SoftwareModel &row : installedRows) {
        // Only the first row of a name counts: rows foo/3 then foo/5 leave foo at 3.
        if (!statusByName.contains(row.packageName))
            statusByName.insert(row.packageName, row.status);
    }
    for (ISoftwareModel &entry : entries) {
        const auto found = statusByName.constFind(entry.software);
        if (found != statusByName.constEnd())
            entry.softwareStatus = found.value();
    }
}
