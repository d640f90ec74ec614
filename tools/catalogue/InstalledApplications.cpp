/*
 * Finds a package's desktop entries through its dpkg file list and reads each through
 * m_applications up to a size cap. Only application entries are kept, and they are ranked;
 * commandOf walks that ranking for the first usable launch command.
 */
#include "InstalledApplications.h"

#include "DesktopExec.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString applicationsFolder = QStringLiteral("/usr/share/applications/");
constexpr qint64 maxDesktopEntryBytes = 1024 * 1024;

} // namespace

InstalledApplications::InstalledApplications(const QString &root, const QString &nativeArch)
    : m_root(root)
    , m_dpkg(root + QStringLiteral("/var/lib/dpkg/info"), nativeArch)
    , m_applications({root + applicationsFolder})
{
}

bool InstalledApplications::isInstalled(const QString &package) const
{
    return m_dpkg.isInstalled(package);
}

QVector<InstalledApplications::Entry> InstalledApplications::entries(const QString &package,
                                                                     const QString &preferredFile) const
{
    struct Ranked
    {
        int rank;
        Entry entry;
    };
    QVector<Ranked> ranked;
    if (!m_dpkg.isInstalled(package))
        return {};
    for (const QString &path : m_dpkg.filesIn(package, applicationsFolder, QStringLiteral(".desktop"))) {
        QByteArray content;
        // An entry that cannot be read is skipped, not treated as an error.
        if (!m_applications.read(m_root + path, maxDesktopEntryBytes, content))
            continue;
        const DesktopEntry entry = DesktopEntry::parse(content);
        if (!entry.isApplication())
            continue;
        const QString fileName = QFileInfo(path).fileName();
        const int nameRank = !preferredFile.isEmpty() && fileName == preferredFile ? 0
            : QFileInfo(path).completeBaseName() == package                         ? 1
                                                                                    : 2;
        // The shown offset of 0 or 3 outweighs the name rank of 0 to 2, so every shown entry ranks
        // before every hidden one. A shown "gimp.desktop" for package gimp gets 1, and a hidden
        // preferred file gets 3.
        ranked.append({(entry.isShown() ? 0 : 3) + nameRank, {fileName, entry}});
    }
    // The sort is stable, so entries of equal rank keep dpkg's list order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    QVector<Entry> result;
    for (const Ranked &r : qAsConst(ranked))
        result.append(r.entry);
    return result;
}

QString InstalledApplications::commandOf(const QString &package, const QString &preferredFile) const
{
    for (const Entry &candidate : entries(package, preferredFile)) {
        if (!candidate.entry.isShown() || candidate.entry.runsInTerminal())
            continue;
        const QString command = DesktopExec::commandLine(candidate.entry.exec());
        // commandLine is empty for a refused Exec= value, and the next entry is tried.
        if (!command.isEmpty())
            return command;
    }
    return QString();
}
