/*
 * Turns store rows, categories, comments and pages into compact JSON strings. Most forms build one
 * QJsonObject per item through a helper in the anonymous namespace, collect the objects in a
 * QJsonArray and serialise it with compact(). The catalogue list instead streams text through
 * JsonTextWriter into a preallocated buffer. page() nests catalogueList's output, so its "data"
 * member holds that array as a JSON string, not as an array.
 */
#include "store/JsonForms.h"

#include "store/JsonTextWriter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString compact(const QJsonArray &array)
{
    // The compact form has no whitespace; toJson yields UTF-8 bytes, which are decoded back into a
    // QString for callers.
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject installedObject(const SoftwareModel &r)
{
    // Every field of the row goes under its member's name except softwareId, which is left out;
    // categoryId is written as decimal text.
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
    // Short keys: v carries the install time and t the last-used time, not versions; id, sz, cid
    // and sys are decimal strings, while the two times are numbers.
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
    // 640 bytes per entry is a sizing estimate that avoids repeated growth; the 2 covers the outer
    // brackets. Larger entries only cause a reallocation.
    QByteArray text;
    text.reserve(entries.size() * 640 + 2);
    JsonTextWriter writer(text);
    // The writer inserts commas itself, so objects and members are emitted in order; each
    // beginObject must be followed by its endObject.
    writer.beginArray();
    for (const ISoftwareModel &e : entries) {
        writer.beginObject();
        writer.member("software", e.software);
        writer.member("title", e.title);
        writer.member("ctitle", e.ctitle);
        // The qint64 casts select the integer overload of member, so these fields are written as
        // whole numbers; the other fields go to the overload their own type matches.
        writer.member("size", qint64(e.size));
        writer.member("cversion", e.cversion);
        writer.member("checkedTime", e.checkedTime);
        writer.member("short_desc", e.short_desc);
        writer.member("score", e.score);
        writer.member("ratercount", e.ratercount);
        writer.member("status", qint64(e.status));
        writer.member("categoryId", e.categoryId);
        writer.member("recommend", qint64(e.recommend));
        writer.member("presenter", e.presenter);
        writer.member("auditor", e.auditor);
        writer.member("verified", qint64(e.verified));
        writer.member("origin", e.origin);
        writer.member("downloadedCount", e.downloadedCount);
        writer.member("totalDownloadedCount", e.totalDownloadedCount);
        writer.member("cmd", e.cmd);
        writer.member("method", qint64(e.method));
        writer.member("prevDownloadedCount", e.prevDownloadedCount);
        writer.member("totalUninstalledCount", e.totalUninstalledCount);
        writer.member("isSys", qint64(e.isSys));
        writer.member("isLocalSource", qint64(e.isLocalSource));
        writer.member("presentercomment", e.presentercomment);
        writer.member("archiveurl", e.archiveurl);
        writer.member("component", e.component);
        writer.member("company", e.company);
        writer.member("author", e.author);
        writer.member("homepage", e.homepage);
        writer.member("long_desc", e.long_desc);
        writer.member("softwareStatus", qint64(e.softwareStatus));
        writer.member("APT_CMD", e.APT_CMD);
        writer.member("APT_EXEC_STATUS", e.APT_EXEC_STATUS);
        writer.member("BYTES_DONE", e.BYTES_DONE);
        writer.member("BYTES_TOTAL", e.BYTES_TOTAL);
        writer.member("SPEED", e.SPEED);
        writer.member("PROGRESS", qint64(e.PROGRESS));
        writer.member("APT_PAUSE_STATUS", e.APT_PAUSE_STATUS);
        writer.member("APT_CANCEL_STATUS", e.APT_CANCEL_STATUS);
        // A task's message, such as why it failed; catalogue entries have none.
        if (!e.progressText.isEmpty())
            writer.member("progressText", e.progressText);
        writer.endObject();
    }
    writer.endArray();
    // Keys are ASCII literals and strings are escaped UTF-8, so the buffer decodes as UTF-8
    // without loss.
    return QString::fromUtf8(text);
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
        // id is decimal text; v is nv when useNewVersion is true, else cv. For example, cv 1.0 and
        // nv 1.2 give "1.2" for true.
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
    // operator[] starts a missing category at 0, so each entry adds one to its category's total.
    for (const ISoftwareModel &entry : entries)
        ++counts[entry.categoryId];
    // Ids counted here that match no category are never written out.
    return categorySummary(categories, counts);
}

QString JsonForms::categorySummary(const QList<SoftCategoryModel> &categories, const QHash<qint64, int> &counts)
{
    QJsonArray array;
    for (const SoftCategoryModel &category : categories) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), QString::number(category.id));
        o.insert(QStringLiteral("title"), category.title);
        // value() returns 0 for a category with no entries, so every category appears, with count
        // "0" when empty; id and count are text.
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
    // An empty page or a non-positive page size yields "{}"; the size check also keeps the
    // divisions below from dividing by zero.
    if (page.data.isEmpty() || page.pageSize <= 0)
        return compact(o);
    const qint32 size = page.pageSize;
    const qint32 total = page.totalCount;
    // Ceiling division: total 25 with size 10 gives 2 + 1 = 3 pages; total 20 gives exactly 2.
    const qint32 totalPages = total / size + (total % size != 0 ? 1 : 0);
    // Pages count from 1: start 10 with size 10 is page 2, which with 3 pages has both a next and
    // a previous page.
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
    // The entries go in as a string holding their JSON text, so a reader must parse data a second
    // time.
    o.insert(QStringLiteral("data"), catalogueList(page.data));
    return compact(o);
}
