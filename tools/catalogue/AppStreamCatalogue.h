#pragma once

#include "AppStreamComponent.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The components of DEP-11 catalogue files (YAML, plain or compressed as
// APT keeps them), read with libappstream, one per package: a desktop
// application before other kinds, then the component whose launcher or id
// carries the package's name, then one with a Chinese name, then the
// smallest id. Components without a package, and merge components, are
// left out.
class AppStreamCatalogue final
{
public:
    // Longest texts kept; longer ones are cut (a title is shown on one line).
    static constexpr int maxNameLength = 128;
    static constexpr int maxSummaryLength = 512;
    static constexpr int maxDescriptionLength = 64 * 1024;

    // A file that cannot be read or parsed is skipped with a warning.
    void read(const QStringList &files);
    const QHash<QString, AppStreamComponent> &byPackage() const;
    int componentCount() const;
    QStringList warnings() const;

private:
    void readFile(const QString &path);

    QHash<QString, AppStreamComponent> m_byPackage;
    int m_components = 0;
    QStringList m_warnings;
};
