#pragma once

#include "ConfinedFiles.h"

#include <QString>
#include <QStringList>

// Finds the file of a desktop entry's Icon= value: a name looked up in the
// hicolor icon theme (apps) and then in the pixmaps folder, or an absolute
// path, accepted only for a regular file under /usr/share. Every file found
// resolves inside /usr/share of the root the tool looks at.
class IconThemeLookup final
{
public:
    // root: the file system root ("" for the machine's own).
    explicit IconThemeLookup(const QString &root);

    // The canonical path of the icon's file, or empty.
    QString find(const QString &iconValue) const;

private:
    QString findByName(const QString &name) const;

    QString m_root;
    QStringList m_candidates; // folder + '/', with "%1" for the name and its file suffix
    ConfinedFiles m_files;
};
