#include "PackageIcons.h"

#include "DesktopEntry.h"
#include "IconImage.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>

namespace {

const QString applicationsFolder = QStringLiteral("/usr/share/applications/");
constexpr qint64 maxDesktopEntryBytes = 1024 * 1024;
constexpr qint64 maxIconFileBytes = 4 * 1024 * 1024;

} // namespace

PackageIcons::PackageIcons(const QString &root, const QString &nativeArch, const QString &imagesDir)
    : m_root(root)
    , m_dpkg(root + QStringLiteral("/var/lib/dpkg/info"), nativeArch)
    , m_theme(root)
    , m_appStream(root)
    , m_applications({root + applicationsFolder})
    , m_staging(imagesDir)
{
}

bool PackageIcons::FoundIcon::found() const
{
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
        if (icon.png.isEmpty())
            continue;
        switch (m_staging.stage(package, icon.png)) {
        case IconStaging::Result::Staged: ++m_written; break;
        case IconStaging::Result::Unchanged: ++m_unchanged; break;
        case IconStaging::Result::Refused: ++m_refused; break;
        case IconStaging::Result::Failed: m_staging.discard(); return false;
        }
    }
    return true;
}

PackageIcons::FoundIcon PackageIcons::iconOf(const QString &package)
{
    if (m_dpkg.isInstalled(package)) {
        const FoundIcon icon = desktopEntryIcon(package);
        if (icon.found()) {
            ++m_fromDesktop;
            return icon;
        }
    }
    const QString cached = m_appStream.find(package);
    const FoundIcon icon = cached.isEmpty() ? FoundIcon() : iconFromFile(package, cached);
    if (icon.found())
        ++m_fromAppStream;
    return icon;
}

// Entries the menus show come first, the one named after the package
// first among them; the first whose icon can be found and read wins.
PackageIcons::FoundIcon PackageIcons::desktopEntryIcon(const QString &package) const
{
    struct Choice
    {
        int rank;
        QString icon;
    };
    QVector<Choice> choices;
    for (const QString &path : m_dpkg.filesIn(package, applicationsFolder, QStringLiteral(".desktop"))) {
        QByteArray content;
        if (!m_applications.read(m_root + path, maxDesktopEntryBytes, content))
            continue;
        const DesktopEntry entry = DesktopEntry::parse(content);
        if (!entry.isApplication() || entry.icon().isEmpty())
            continue;
        const bool namedAfterPackage = QFileInfo(path).completeBaseName() == package;
        choices.append({(entry.isShown() ? 0 : 2) + (namedAfterPackage ? 0 : 1), entry.icon()});
    }
    std::stable_sort(choices.begin(), choices.end(), [](const Choice &a, const Choice &b) { return a.rank < b.rank; });
    for (const Choice &choice : qAsConst(choices)) {
        const QString file = m_theme.find(choice.icon);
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
    const QByteArray content = file.read(maxIconFileBytes);
    if (m_staging.isCurrent(package, content))
        return FoundIcon{QByteArray(), true};
    return FoundIcon{IconImage::normalised(content, path), false};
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
    return QStringLiteral("icons: %1 from desktop entries, %2 from the AppStream cache; %3 written, %4 unchanged, "
                          "%5 refused")
        .arg(m_fromDesktop)
        .arg(m_fromAppStream)
        .arg(m_written)
        .arg(m_unchanged)
        .arg(m_refused);
}
