/*
 * Builds, once per root, an ordered list of path patterns in the hicolor theme and the pixmaps
 * folder. Each Icon= value is answered by trying the patterns in that order through m_files and
 * returning the first file it resolves. Absolute values skip the patterns and are resolved
 * directly under the root.
 */
#include "IconThemeLookup.h"

#include <QDir>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace {

// A size folder of the theme ("48x48", "32x32@2") and the pixels it holds.
struct SizeFolder
{
    QString name;
    int pixels;
};

QVector<SizeFolder> sizeFolders(const QString &hicolor)
{
    // Only square folders match: "48x48@2" gives 48 pixels at scale 2, so 96, and "48x32" is
    // skipped. A scale of 0 counts as 1.
    static const QRegularExpression sizeName(QStringLiteral("^(\\d+)x\\1(?:@(\\d+))?$"));
    QVector<SizeFolder> folders;
    for (const QString &name : QDir(hicolor).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = sizeName.match(name);
        if (!match.hasMatch())
            continue;
        const int scale = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        folders.append({name, match.captured(1).toInt() * qMax(1, scale)});
    }
    return folders;
}

// 64 pixels is what is shown; 48 scales up well enough; a larger picture
// scales down cleanly; a drawing renders at any size; smaller pictures come
// last, largest first.
int preferenceRank(int pixels)
{
    if (pixels == 64)
        return 0;
    if (pixels == 48)
        return 1;
    return pixels > 64 ? 2 : 4;
}

QString withoutImageSuffix(const QString &name)
{
    for (const char *suffix : {".png", ".svg", ".svgz", ".xpm"}) {
        if (name.endsWith(QLatin1String(suffix)))
            return name.chopped(int(qstrlen(suffix)));
    }
    return name;
}

} // namespace

IconThemeLookup::IconThemeLookup(const QString &root)
    : m_root(root)
    , m_files({root + QStringLiteral("/usr/share")})
{
    const QString hicolor = root + QStringLiteral("/usr/share/icons/hicolor");
    QVector<SizeFolder> folders = sizeFolders(hicolor);
    std::stable_sort(folders.begin(), folders.end(), [](const SizeFolder &a, const SizeFolder &b) {
        const int rankA = preferenceRank(a.pixels);
        const int rankB = preferenceRank(b.pixels);
        if (rankA != rankB)
            return rankA < rankB;
        // Within a rank the larger size comes first, then the name: "32x32@2" and "64x64" both
        // hold 64 pixels, and "32x32@2" sorts first.
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.name < b.name;
    });
    auto it = folders.begin();
    // The sort put every rank-4 folder last, so this loop stops at the first smaller picture. With
    // folders of 16, 48, 64 and 256 pixels the order is 64, 48, 256, then the scalable drawings,
    // then 16.
    for (; it != folders.end() && preferenceRank(it->pixels) < 4; ++it)
        m_candidates << hicolor + QLatin1Char('/') + it->name + QStringLiteral("/apps/%1.png");
    m_candidates << hicolor + QStringLiteral("/scalable/apps/%1.svg") << hicolor + QStringLiteral("/scalable/apps/%1.svgz");
    for (; it != folders.end(); ++it)
        m_candidates << hicolor + QLatin1Char('/') + it->name + QStringLiteral("/apps/%1.png");
    const QString pixmaps = root + QStringLiteral("/usr/share/pixmaps/%1");
    m_candidates << pixmaps + QStringLiteral(".png") << pixmaps + QStringLiteral(".svg") << pixmaps + QStringLiteral(".xpm");
}

QString IconThemeLookup::find(const QString &iconValue) const
{
    if (iconValue.startsWith(QLatin1Char('/')))
        return m_files.resolve(m_root + iconValue);
    return findByName(withoutImageSuffix(iconValue));
}

QString IconThemeLookup::findByName(const QString &name) const
{
    // A '/' or a leading '.' would let the name leave the candidate folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    for (const QString &candidate : m_candidates) {
        const QString file = m_files.resolve(candidate.arg(name));
        if (!file.isEmpty())
            return file;
    }
    return QString();
}
