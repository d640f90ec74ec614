#include "store/JsonForms.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject catalogueObject(const ISoftwareModel &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("software"), e.software);
    o.insert(QStringLiteral("title"), e.title);
    o.insert(QStringLiteral("ctitle"), e.ctitle);
    o.insert(QStringLiteral("size"), e.size);
    o.insert(QStringLiteral("cversion"), e.cversion);
    o.insert(QStringLiteral("checkedTime"), e.checkedTime);
    o.insert(QStringLiteral("short_desc"), e.short_desc);
    o.insert(QStringLiteral("score"), e.score);
    o.insert(QStringLiteral("ratercount"), e.ratercount);
    o.insert(QStringLiteral("status"), e.status);
    o.insert(QStringLiteral("categoryId"), e.categoryId);
    o.insert(QStringLiteral("recommend"), e.recommend);
    o.insert(QStringLiteral("presenter"), e.presenter);
    o.insert(QStringLiteral("auditor"), e.auditor);
    o.insert(QStringLiteral("verified"), e.verified);
    o.insert(QStringLiteral("origin"), e.origin);
    o.insert(QStringLiteral("downloadedCount"), e.downloadedCount);
    o.insert(QStringLiteral("totalDownloadedCount"), e.totalDownloadedCount);
    o.insert(QStringLiteral("cmd"), e.cmd);
    o.insert(QStringLiteral("method"), e.method);
    o.insert(QStringLiteral("prevDownloadedCount"), e.prevDownloadedCount);
    o.insert(QStringLiteral("totalUninstalledCount"), e.totalUninstalledCount);
    o.insert(QStringLiteral("isSys"), e.isSys);
    o.insert(QStringLiteral("isLocalSource"), e.isLocalSource);
    o.insert(QStringLiteral("presentercomment"), e.presentercomment);
    o.insert(QStringLiteral("archiveurl"), e.archiveurl);
    o.insert(QStringLiteral("component"), e.component);
    o.insert(QStringLiteral("company"), e.company);
    o.insert(QStringLiteral("author"), e.author);
    o.insert(QStringLiteral("homepage"), e.homepage);
    o.insert(QStringLiteral("long_desc"), e.long_desc);
    o.insert(QStringLiteral("softwareStatus"), e.softwareStatus);
    o.insert(QStringLiteral("APT_CMD"), e.APT_CMD);
    o.insert(QStringLiteral("APT_EXEC_STATUS"), e.APT_EXEC_STATUS);
    o.insert(QStringLiteral("BYTES_DONE"), e.BYTES_DONE);
    o.insert(QStringLiteral("BYTES_TOTAL"), e.BYTES_TOTAL);
    o.insert(QStringLiteral("SPEED"), e.SPEED);
    o.insert(QStringLiteral("PROGRESS"), e.PROGRESS);
    o.insert(QStringLiteral("APT_PAUSE_STATUS"), e.APT_PAUSE_STATUS);
    o.insert(QStringLiteral("APT_CANCEL_STATUS"), e.APT_CANCEL_STATUS);
    return o;
}

QJsonObject installedObject(const SoftwareModel &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("packageName"), r.packageName);
    o.insert(QStringLiteral("title"), r.title);
    o.insert(QStringLiteral("cv"), r.cv);
    o.insert(QStringLiteral("installedTime"), r.installedTime);
    o.insert(QStringLiteral("ignored"), r.ignored);
    o.insert(QStringLiteral("nv"), r.nv);
    o.insert(QStringLiteral("size"), r.size);
    o.insert(QStringLiteral("status"), r.status);
    o.insert(QStringLiteral("lastUsedTime"), r.lastUsedTime);
    o.insert(QStringLiteral("cmd"), r.cmd);
    o.insert(QStringLiteral("method"), r.method);
    o.insert(QStringLiteral("categoryId"), QString::number(r.categoryId));
    o.insert(QStringLiteral("sys"), r.sys);
    o.insert(QStringLiteral("short_desc"), r.short_desc);
    o.insert(QStringLiteral("record"), r.record);
    return o;
}

QJsonObject summaryObject(const SoftwareModel &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), QString::number(r.softwareId));
    o.insert(QStringLiteral("v"), r.installedTime);
    o.insert(QStringLiteral("t"), r.lastUsedTime);
    o.insert(QStringLiteral("pg"), r.packageName);
    o.insert(QStringLiteral("sz"), QString::number(r.size));
    o.insert(QStringLiteral("tt"), r.title);
    o.insert(QStringLiteral("cid"), QString::number(r.categoryId));
    o.insert(QStringLiteral("sys"), QString::number(r.sys));
    return o;
}

QJsonObject categoryObject(const SoftCategoryModel &c)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("pid"), c.pid);
    o.insert(QStringLiteral("title"), c.title);
    o.insert(QStringLiteral("path"), c.path);
    o.insert(QStringLiteral("modifiedtime"), c.modifiedtime);
    o.insert(QStringLiteral("createdtime"), c.createdtime);
    return o;
}

QJsonObject commentObject(const OfflineComment &c)
{
    QJsonObject o;
    o.insert(QStringLiteral("commentid"), c.commentid);
    o.insert(QStringLiteral("appuuid"), c.appuuid);
    o.insert(QStringLiteral("userid"), c.userid);
    o.insert(QStringLiteral("username"), c.username);
    o.insert(QStringLiteral("commentip"), c.commentip);
    o.insert(QStringLiteral("commentcontent"), c.commentcontent);
    o.insert(QStringLiteral("commentstatus"), c.commentstatus);
    o.insert(QStringLiteral("starcount"), c.starcount);
    o.insert(QStringLiteral("commenttime"), c.commenttime);
    return o;
}

} // namespace

QString JsonForms::catalogueList(const QList<ISoftwareModel> &entries)
{
    QJsonArray array;
    for (const ISoftwareModel &entry : entries)
        array.append(catalogueObject(entry));
    return compact(array);
}

QString JsonForms::installedList(const QList<SoftwareModel> &rows)
{
    QJsonArray array;
    for (const SoftwareModel &row : rows)
        array.append(installedObject(row));
    return compact(array);
}

QString JsonForms::versionPairs(const QList<SoftwareModel> &rows, bool useNewVersion)
{
    QJsonArray array;
    for (const SoftwareModel &row : rows) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), QString::number(row.softwareId));
        o.insert(QStringLiteral("v"), useNewVersion ? row.nv : row.cv);
        array.append(o);
    }
    return compact(array);
}

QString JsonForms::installedSummary(const QList<SoftwareModel> &rows)
{
    QJsonArray array;
    for (const SoftwareModel &row : rows)
        array.append(summaryObject(row));
    return compact(array);
}

QString JsonForms::categoryList(const QList<SoftCategoryModel> &categories)
{
    QJsonArray array;
    for (const SoftCategoryModel &category : categories)
        array.append(categoryObject(category));
    return compact(array);
}

QString JsonForms::categorySummary(const QList<SoftCategoryModel> &categories,
                                   const QList<ISoftwareModel> &entries)
{
    // One pass over the catalogue instead of one per category.
    QHash<qint64, int> counts;
    for (const ISoftwareModel &entry : entries)
        ++counts[entry.categoryId];
    QJsonArray array;
    for (const SoftCategoryModel &category : categories) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), QString::number(category.id));
        o.insert(QStringLiteral("title"), category.title);
        o.insert(QStringLiteral("count"), QString::number(counts.value(category.id)));
        array.append(o);
    }
    return compact(array);
}

QString JsonForms::offlineCommentList(const QList<OfflineComment> &comments)
{
    QJsonArray array;
    for (const OfflineComment &comment : comments)
        array.append(commentObject(comment));
    return compact(array);
}

QString JsonForms::page(const PageModel &page)
{
    QJsonObject o;
    if (page.data.isEmpty() || page.pageSize <= 0)
        return compact(o);
    const qint32 size = page.pageSize;
    const qint32 total = page.totalCount;
    const qint32 totalPages = total / size + (total % size != 0 ? 1 : 0);
    const qint32 currentPage = page.start / size + 1;
    o.insert(QStringLiteral("totalCount"), total);
    o.insert(QStringLiteral("totalPageCount"), totalPages);
    o.insert(QStringLiteral("pageSize"), size);
    o.insert(QStringLiteral("currentPageNo"), currentPage);
    o.insert(QStringLiteral("nextPage"), currentPage < totalPages);
    o.insert(QStringLiteral("previousPage"), page.start / size >= 1);
    o.insert(QStringLiteral("startOfPage"), (page.start / size) * 12);
    o.insert(QStringLiteral("start"), page.start);
    o.insert(QStringLiteral("categoryName"), page.categoryName);
    o.insert(QStringLiteral("data"), catalogueList(page.data));
    return compact(o);
}
