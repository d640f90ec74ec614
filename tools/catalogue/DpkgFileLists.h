#pragma once

#include "ConfinedFiles.h"

#include <QHash>
#include <QString>
#include <QStringList>

// What dpkg records of the files of installed packages: the file lists
// <info>/<package>.list, or <package>:<arch>.list for packages of the
// native architecture that can be installed for several.
class DpkgFileLists final
{
public:
    DpkgFileLists(const QString &infoDir, const QString &nativeArch);

    bool isInstalled(const QString &package) const;
    // The files the package installed directly in `folder` (an absolute
    // system path ending with '/') whose names end with `suffix`, in list order.
    QStringList filesIn(const QString &package, const QString &folder, const QString &suffix) const;

private:
    QHash<QString, QString> m_lists; // package -> its list file
    ConfinedFiles m_files;
};
