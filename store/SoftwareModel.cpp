/*
 * Builds one SoftwareModel from the current row of a query over orb_installed_software, reading
 * all sixteen columns by position in the struct's field order.
 */
#include "store/SoftwareModel.h"

#include <QSqlQuery>
#include <QVariant>

// Positions 0 to 15 follow the field declaration order, so an added or reordered column shifts
// every later field. A NULL column reads as 0 or an empty string, not as the struct's -1 defaults.
SoftwareModel SoftwareModel::fromInstalledRow(const QSqlQuery &query)
{
    SoftwareModel row;
    row.packageName = query.value(0).toString();
    row.softwareId = query.value(1).toLongLong();
    row.title = query.value(2).toString();
    row.cv = query.value(3).toString();
    row.installedTime = query.value(4).toLongLong();
    row.ignored = static_cast<qint16>(query.value(5).toInt());
    row.nv = query.value(6).toString();
    row.size = query.value(7).toInt();
    row.status = static_cast<qint16>(query.value(8).toInt());
    row.lastUsedTime = query.value(9).toLongLong();
    row.cmd = query.value(10).toString();
    row.method = static_cast<qint16>(query.value(11).toInt());
    row.categoryId = query.value(12).toLongLong();
    row.sys = static_cast<qint16>(query.value(13).toInt());
    row.short_desc = query.value(14).toString();
    row.record = static_cast<qint16>(query.value(15).toInt());
    return row;
}
