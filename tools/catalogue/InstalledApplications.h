#pragma once

#include "ConfinedFiles.h"
#include "DesktopEntry.h"
#include "DpkgFileLists.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The desktop entries that installed packages put directly in
// /usr/share/applications, found through dpkg's file lists and read only
// inside that folder. They give an installed package its icon and the
// command that "打开" starts.
class InstalledApplications final
{
public:
    struct Entry
    {
        QString fileName; // e.g. "gimp.desktop"
        DesktopEntry entry;
    };

    // root: the file system root to read from ("" for the machine's own).
    InstalledApplications(const QString &root, const QString &nativeArch);

    bool isInstalled(const QString &package) const;
    // The package's application entries, best first: entries the menus show
    // before NoDisplay/Hidden ones, and within each the one that AppStream
    // names as the launcher (preferredFile), then the one named after the
    // package, then list order.
    QVector<Entry> entries(const QString &package, const QString &preferredFile = QString()) const;
    // The command of the best shown entry with an acceptable Exec= value
    // that does not need a terminal (started without one, it would show
    // nothing), as DesktopExec writes it; empty when there is none.
    QString commandOf(const QString &package, const QString &preferredFile = QString()) const;

private:
    QString m_root;
    DpkgFileLists m_dpkg;
    ConfinedFiles m_applications;
};
