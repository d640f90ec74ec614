#pragma once

#include "ConfinedFiles.h"

#include <QHash>
#include <QString>

// The icons that AppStream unpacked from the distribution's DEP-11 icon
// archives (apt downloads them, `appstreamcli refresh` unpacks them):
// <cache>/<origin>/<size>/<package>_<icon>.png under /var/lib/swcatalog/icons
// (Debian 12), /var/lib/app-info/icons (older releases) and the same
// folders under /usr/share. Indexed once by package name.
class AppStreamIcons final
{
public:
    // root: the file system root ("" for the machine's own).
    explicit AppStreamIcons(const QString &root);

    // The canonical path of the package's best icon, or empty.
    QString find(const QString &package) const;
    int size() const;

private:
    struct Candidate
    {
        QString path;
        int sizeRank;
        bool namedAfterPackage;
    };
    static bool isBetter(const Candidate &a, const Candidate &b);
    void indexFolder(const QString &folder, int sizeRank);

    QHash<QString, Candidate> m_best;
    ConfinedFiles m_files;
};
