#include "store/ISoftwareModel.h"

#include "store/SqliteStatement.h"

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

ISoftwareModel ISoftwareModel::fromCatalogueRow(const SqliteStatement &row)
{
    ISoftwareModel entry;
    entry.software = row.text(0);
    entry.id = row.integer(1);
    entry.title = row.text(2);
    entry.size = static_cast<qint32>(row.integer(3));
    entry.cversion = row.text(4);
    entry.checkedTime = row.integer(5);
    entry.short_desc = row.text(6);
    entry.score = row.real(7);
    entry.ratercount = row.integer(8);
    entry.status = static_cast<qint16>(row.integer(9));
    entry.categoryId = row.integer(10);
    entry.recommend = static_cast<qint32>(row.integer(11));
    entry.presenter = row.text(12);
    entry.auditor = row.text(13);
    entry.verified = static_cast<qint16>(row.integer(14));
    entry.origin = row.text(15);
    entry.downloadedCount = row.integer(16);
    entry.totalDownloadedCount = row.integer(17);
    entry.cmd = row.text(18);
    entry.method = static_cast<qint16>(row.integer(19));
    entry.prevDownloadedCount = row.integer(20);
    entry.totalUninstalledCount = row.integer(21);
    entry.isSys = static_cast<qint16>(row.integer(22));
    entry.isLocalSource = static_cast<qint16>(row.integer(23));
    entry.presentercomment = row.text(24);
    entry.archiveurl = row.text(25);
    entry.component = row.text(26);
    entry.company = row.text(27);
    entry.author = row.text(28);
    entry.homepage = row.text(29);
    entry.long_desc = row.text(30);
    return entry;
}
