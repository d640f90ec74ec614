#include "store/ISoftwareModel.h"

#include <QSqlQuery>
#include <QVariant>

ISoftwareModel ISoftwareModel::fromCatalogueRow(const QSqlQuery &query)
{
    ISoftwareModel entry;
    entry.software = query.value(0).toString();
    entry.id = query.value(1).toLongLong();
    entry.title = query.value(2).toString();
    entry.size = query.value(3).toInt();
    entry.cversion = query.value(4).toString();
    entry.checkedTime = query.value(5).toLongLong();
    entry.short_desc = query.value(6).toString();
    entry.score = query.value(7).toDouble();
    entry.ratercount = query.value(8).toLongLong();
    entry.status = static_cast<qint16>(query.value(9).toInt());
    entry.categoryId = query.value(10).toLongLong();
    entry.recommend = query.value(11).toInt();
    entry.presenter = query.value(12).toString();
    entry.auditor = query.value(13).toString();
    entry.verified = static_cast<qint16>(query.value(14).toInt());
    entry.origin = query.value(15).toString();
    entry.downloadedCount = query.value(16).toLongLong();
    entry.totalDownloadedCount = query.value(17).toLongLong();
    entry.cmd = query.value(18).toString();
    entry.method = static_cast<qint16>(query.value(19).toInt());
    entry.prevDownloadedCount = query.value(20).toLongLong();
    entry.totalUninstalledCount = query.value(21).toLongLong();
    entry.isSys = static_cast<qint16>(query.value(22).toInt());
    entry.isLocalSource = static_cast<qint16>(query.value(23).toInt());
    entry.presentercomment = query.value(24).toString();
    entry.archiveurl = query.value(25).toString();
    entry.component = query.value(26).toString();
    entry.company = query.value(27).toString();
    entry.author = query.value(28).toString();
    entry.homepage = query.value(29).toString();
    entry.long_desc = query.value(30).toString();
    return entry;
}
