#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The 64x64 icons of DEP-11 icon archives (APT's "*icons-64x64.tar.gz"
// beside the Components files). Only the members named by the catalogue's
// components are kept, at most 4 MB each; links, folders and other members
// are skipped. Nothing is unpacked to disk.
class Dep11IconArchive final
{
public:
    static constexpr qint64 maxMemberBytes = 4 * 1024 * 1024;

    // Reads the archives now; the first archive holding a name wins.
    Dep11IconArchive(const QStringList &archives, const QSet<QString> &wantedNames);

    // The member's bytes, or empty when no archive holds it.
    QByteArray icon(const QString &name) const;
    int size() const;
    QStringList warnings() const;

private:
    void read(const QString &archive, const QSet<QString> &wantedNames);

    QHash<QString, QByteArray> m_icons;
    QStringList m_warnings;
};
