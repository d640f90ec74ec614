/*
 * Builds, once at construction, an index from package name to one icon PNG in the AppStream icon
 * caches under a given root, then answers lookups from it. The constructor walks each cache folder
 * in cacheFolders order, each origin subfolder in name order, and each size folder in ranked
 * order. It hands every folder to indexFolder with that folder's rank. indexFolder keeps, for each
 * package, the candidate that isBetter prefers. find passes the stored path through
 * m_files.resolve, where m_files is a ConfinedFiles built over the same cache roots.
 */
#include "AppStreamIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const char *const cacheFolders[] = {"/var/lib/swcatalog/icons", "/var/lib/app-info/icons",
                                    "/usr/share/swcatalog/icons", "/usr/share/app-info/icons"};

// The size shown first, then larger ones that scale down, then the small one.
const char *const sizeFolders[] = {"64x64", "128x128", "64x64@2", "128x128@2", "48x48"};

// Root is prepended as plain text, so "" gives the folders as listed and "/mnt" gives
// "/mnt/var/lib/swcatalog/icons" and so on.
QStringList cacheRoots(const QString &root)
{
    QStringList roots;
    for (const char *folder : cacheFolders)
        roots << root + QLatin1String(folder);
    return roots;
}

} // namespace

AppStreamIcons::AppStreamIcons(const QString &root)
    : m_files(cacheRoots(root))
{
    QSet<QString> seen; // /var/lib/app-info is a link to /var/lib/swcatalog on Debian 12
    for (const QString &cache : cacheRoots(root)) {
        // canonicalFilePath is empty for a folder that does not exist, so missing caches are
        // skipped; two roots that resolve to one folder are walked only once.
        const QString canonical = QFileInfo(cache).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const QDir cacheDir(canonical);
        for (const QString &origin : cacheDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // The rank is the index in sizeFolders: 64x64 gets 0 and 48x48 gets 4, and the lower
            // rank wins in isBetter.
            for (int rank = 0; rank < int(sizeof(sizeFolders) / sizeof(*sizeFolders)); ++rank)
                indexFolder(cacheDir.filePath(origin + QLatin1Char('/') + QLatin1String(sizeFolders[rank])), rank);
        }
    }
}

void AppStreamIcons::indexFolder(const QString &folder, int sizeRank)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        // Package names have no '_', so the first one ends the package.
        const int underscore = name.indexOf(QLatin1Char('_'));
        // A name with no '_' (-1) or one starting with '_' (0) yields no package and is skipped.
        if (underscore <= 0)
            continue;
        const QString package = name.left(underscore);
        // For package "gimp", "gimp_gimp.png" is named after the package and "gimp_gimp-2.png" is
        // not.
        const Candidate candidate{dir.filePath(name), sizeRank, name == package + QLatin1Char('_') + package + ".png"};
        auto it = m_best.find(package);
        if (it == m_best.end())
            m_best.insert(package, candidate);
        else if (isBetter(candidate, *it))
            *it = candidate;
    }
}

bool AppStreamIcons::isBetter(const Candidate &a, const Candidate &b)
{
    // At equal rank, only a candidate named after its package displaces one that is not; any other
    // tie keeps the one seen first.
    if (a.sizeRank != b.sizeRank)
        return a.sizeRank < b.sizeRank;
    return a.namedAfterPackage && !b.namedAfterPackage;
}

QString AppStreamIcons::find(const QString &package) const
{
    const auto it = m_best.constFind(package);
    // A package with no indexed icon gives an empty string.
    return it == m_best.constEnd() ? QString() : m_files.resolve(it->path);
}

int AppStreamIcons::size() const
{
    return m_best.size();
}
