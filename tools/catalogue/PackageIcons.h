#pragma once

#include "AppStreamIcons.h"
#include "ConfinedFiles.h"
#include "DpkgFileLists.h"
#include "IconStaging.h"
#include "IconThemeLookup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Fills <programdir>/data/images/<package>/icon for the packages of a
// catalogue: the icon of an installed package's desktop entry, else the
// AppStream icon cache's, else nothing (the program shows default.png).
// Icons are only added or replaced, never removed: folders of packages that
// left the catalogue, and icons that came from elsewhere for packages that
// have none here, stay as they are.
class PackageIcons final
{
public:
    // root: the file system root to read from ("" for the machine's own).
    PackageIcons(const QString &root, const QString &nativeArch, const QString &imagesDir);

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

    QString m_root;
    DpkgFileLists m_dpkg;
    IconThemeLookup m_theme;
    AppStreamIcons m_appStream;
    ConfinedFiles m_applications;
    IconStaging m_staging;
    int m_fromDesktop = 0;
    int m_fromAppStream = 0;
    int m_written = 0;
    int m_unchanged = 0;
    int m_refused = 0;
};
