#pragma once

#include "AppStreamIcons.h"
#include "Dep11IconArchive.h"
#include "IconStaging.h"
#include "IconThemeLookup.h"
#include "InstalledApplications.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// Fills <programdir>/data/images/<package>/icon for the packages of a
// catalogue: the icon of an installed package's desktop entry, else the
// 64x64 icon its AppStream component names in the DEP-11 icon archives,
// else the AppStream icon cache's, else nothing (the program shows
// default.png).
// Icons are only added or replaced, never removed: folders of packages that
// left the catalogue, and icons that came from elsewhere for packages that
// have none here, stay as they are.
class PackageIcons final
{
public:
    // root: the file system root to read from ("" for the machine's own).
    // archiveIcons: package -> the member of `archive` that is its icon.
    PackageIcons(const QString &root, const InstalledApplications &applications, const Dep11IconArchive &archive,
                 const QHash<QString, QString> &archiveIcons, const QString &imagesDir);

    // Stages the icons of the packages; false on a write failure (error()).
    bool stage(const QStringList &packages);
    // Puts the staged icons in place.
    bool commit();
    void discard();
    QString error() const;
    QStringList warnings() const;
    QString summary() const;

private:
    struct FoundIcon
    {
        QByteArray png;         // the icon to write
        bool unchanged = false; // or: the source is the current icon already
        bool found() const;
    };
    FoundIcon iconOf(const QString &package);
    FoundIcon desktopEntryIcon(const QString &package) const;
    FoundIcon iconFromFile(const QString &package, const QString &path) const;
    FoundIcon iconFromContent(const QString &package, const QByteArray &content, const QString &fileName) const;

    const InstalledApplications &m_applications;
    const Dep11IconArchive &m_archive;
    QHash<QString, QString> m_archiveIcons;
    IconThemeLookup m_theme;
    AppStreamIcons m_appStream;
    IconStaging m_staging;
    int m_fromDesktop = 0;
    int m_fromArchive = 0;
    int m_fromAppStream = 0;
    int m_written = 0;
    int m_unchanged = 0;
    int m_refused = 0;
};
