/*
 * Chooses an icon for each package from three sources in turn and hands the result to m_staging.
 * stage() fills the staging, then the caller runs commit() to put the icons in place or discard()
 * to drop them. m_applications and m_archive are references, so both must outlive this object. The
 * counters feed summary(): the source counters count each icon found, changed or not, and the last
 * three count what staging made of it.
 */
#include "PackageIcons.h"

#include "IconImage.h"

#include <QFile>

namespace {

constexpr qint64 maxIconFileBytes = 4 * 1024 * 1024;

} // namespace

PackageIcons::PackageIcons(const QString &root, const InstalledApplications &applications,
                           const Dep11IconArchive &archive, const QHash<QString, QString> &archiveIcons,
                           const QString &imagesDir)
    : m_applications(applications)
    , m_archive(archive)
    , m_archiveIcons(archiveIcons)
    , m_theme(root)
    , m_appStream(root)
    , m_staging(imagesDir)
{
}

bool PackageIcons::FoundIcon::found() const
{
    // An unchanged icon carries no bytes, so either flag counts as found.
    return unchanged || !png.isEmpty();
}

bool PackageIcons::stage(const QStringList &packages)
{
    for (const QString &package : packages) {
        if (!IconStaging::isSafeFolderName(package)) {
            ++m_refused;
            continue;
        }
        const FoundIcon icon = iconOf(package);
        if (icon.unchanged) {
            ++m_unchanged;
            continue;
        }
        // No source gave a readable picture; the package is counted nowhere and keeps whatever
        // icon it had.
        if (icon.png.isEmpty())
            continue;
        switch (m_staging.stage(package, icon.png)) {
        case IconStaging::Result::Staged: ++m_written; break;
        case IconStaging::Result::Unchanged: ++m_unchanged; break;
        case IconStaging::Result::Refused: ++m_refused; break;
        // One failed write drops everything staged so far, so a later commit() moves nothing.
        case IconStaging::Result::Failed: m_staging.discard(); return false;
        }
    }
    return true;
}

PackageIcons::FoundIcon PackageIcons::iconOf(const QString &package)
{
    if (m_applications.isInstalled(package)) {
        const FoundIcon icon = desktopEntryIcon(package);
        if (icon.found()) {
            ++m_fromDesktop;
            return icon;
        }
    }
    const QString member = m_archiveIcons.value(package);
    const QByteArray archived = member.isEmpty() ? QByteArray() : m_archive.icon(member);
    // An archived icon that does not decode falls through to the AppStream cache.
    if (!archived.isEmpty()) {
        const FoundIcon icon = iconFromContent(package, archived, member);
        if (icon.found()) {
            ++m_fromArchive;
            return icon;
        }
    }
    const QString cached = m_appStream.find(package);
    const FoundIcon icon = cached.isEmpty() ? FoundIcon() : iconFromFile(package, cached);
    if (icon.found())
        ++m_fromAppStream;
    return icon;
}

// The first of the package's application entries (best first) whose icon
// can be found and read wins.
PackageIcons::FoundIcon PackageIcons::desktopEntryIcon(const QString &package) const
{
    for (const InstalledApplications::Entry &candidate : m_applications.entries(package)) {
        if (candidate.entry.icon().isEmpty())
            continue;
        const QString file = m_theme.find(candidate.entry.icon());
        const FoundIcon icon = file.isEmpty() ? FoundIcon() : iconFromFile(package, file);
        if (icon.found())
            return icon;
    }
    return FoundIcon();
}

// `path` is already canonical and checked by the lookup that found it. A
// file equal to the package's current icon is not decoded again: the icon
// stays either way (a file that would not decode leaves the old icon too).
PackageIcons::FoundIcon PackageIcons::iconFromFile(const QString &package, const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxIconFileBytes)
        return FoundIcon();
    // The size is checked before reading and read() is capped as well, so a file that grew after
    // the check is still cut at maxIconFileBytes.
    return iconFromContent(package, file.read(maxIconFileBytes), path);
}

PackageIcons::FoundIcon PackageIcons::iconFromContent(const QString &package, const QByteArray &content,
                                                      const QString &fileName) const
{
    // Comparing the raw source works because a small PNG that already fits is stored byte for
    // byte. A source that was encoded again differs here and is normalised again, and
    // IconStaging::stage reports Unchanged when the result matches.
    if (m_staging.isCurrent(package, content))
        return FoundIcon{QByteArray(), true};
    return FoundIcon{IconImage::normalised(content, fileName), false};
}

bool PackageIcons::commit()
{
    return m_staging.commit();
}

void PackageIcons::discard()
{
    m_staging.discard();
}

QString PackageIcons::error() const
{
    return m_staging.error();
}

QStringList PackageIcons::warnings() const
{
    return m_staging.warnings();
}

QString PackageIcons::summary() const
{
    return QStringLiteral("icons: %1 from desktop entries, %2 from DEP-11 icon archives, %3 from the AppStream "
                          "cache; %4 written, %5 unchanged, %6 refused")
        .arg(m_fromDesktop)
        .arg(m_fromArchive)
        .arg(m_fromAppStream)
        .arg(m_written)
        .arg(m_unchanged)
        .arg(m_refused);
}
