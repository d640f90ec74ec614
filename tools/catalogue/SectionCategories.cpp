/*
 * Holds the fixed category table of a generated catalogue and maps Debian section names to its
 * ids. categories() turns each row into a top-level SoftCategoryModel stamped with the given time.
 * categoryOf() looks a section up in a name-to-id hash built once from the rows' space-separated
 * section lists.
 */
#include "SectionCategories.h"

#include <QHash>
#include <QStringList>

namespace {

struct CategoryDef
{
    qint64 id;
    const char *title;
    const char *path;
    const char *sections;
};

// Ids must be unique. A section listed in two rows maps to the later one, since insert()
// overwrites. The last row lists no sections and serves as the fallback.
const CategoryDef definitions[] = {
    {1, "系统工具", "/system", "admin utils shells kernel otherosfs misc metapackages tasks embedded localization"},
    {2, "开发工具", "/develop",
     "devel libdevel vcs debug interpreters python perl ruby php java javascript haskell lisp ocaml rust golang "
     "gnu-r cli-mono introspection"},
    {3, "网络应用", "/network", "net web httpd mail news comm"},
    {4, "办公文档", "/office", "editors text tex doc"},
    {5, "图形图像", "/graphics", "graphics"},
    {6, "影音娱乐", "/multimedia", "sound video"},
    {7, "游戏", "/games", "games"},
    {8, "教育科学", "/education", "education science math electronics hamradio"},
    {9, "桌面环境", "/desktop", "gnome kde xfce x11 gnustep fonts"},
    {10, "数据库", "/database", "database zope"},
    {11, "程序库", "/libraries", "libs oldlibs"},
    {12, "其他", "/other", ""},
};

// Must equal the id of the "/other" row.
const qint64 otherCategory = 12;

QHash<QString, qint64> buildSectionMap()
{
    QHash<QString, qint64> map;
    for (const CategoryDef &def : definitions) {
        // SkipEmptyParts makes the empty list of the last row add nothing and doubled blanks
        // harmless.
        for (const QString &section : QString::fromLatin1(def.sections).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            map.insert(section, def.id);
    }
    return map;
}

} // namespace

QList<SoftCategoryModel> SectionCategories::categories(qint64 timestamp)
{
    QList<SoftCategoryModel> result;
    for (const CategoryDef &def : definitions) {
        SoftCategoryModel category;
        category.id = def.id;
        // pid 0 makes every category top-level.
        category.pid = 0;
        category.title = QString::fromUtf8(def.title);
        category.path = QString::fromLatin1(def.path);
        category.modifiedtime = timestamp;
        category.createdtime = timestamp;
        result.append(category);
    }
    return result;
}

qint64 SectionCategories::categoryOf(const QString &section)
{
    // Built once, on the first call.
    static const QHash<QString, qint64> map = buildSectionMap();
    // "non-free/Net " gives "net" and so 3; an empty or unknown section such as "foo" gives 12.
    const QString bare = section.section(QLatin1Char('/'), -1).trimmed().toLower();
    return map.value(bare, otherCategory);
}
