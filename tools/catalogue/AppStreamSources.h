#pragma once

#include <QString>
#include <QStringList>

// Where the AppStream catalogue, its 64x64 icon archives and APT's Chinese
// description translations are read from, found by the names APT gives
// them in its lists folder:
//   *Components-<arch>.yml(.gz|.xz)   DEP-11 catalogue (native arch or "all")
//   *icons-64x64.tar.gz               DEP-11 icons
//   *Translation-zh_CN(.lz4|.gz|.xz)  (APT writes "zh%5fCN")
class AppStreamSources final
{
public:
    // Everything from one folder (--appstream FOLDER).
    static AppStreamSources inFolder(const QString &folder, const QString &nativeArch);
    // The default: the catalogue files beside APT's lists, or when there are
    // none, those of the system's metadata pool (under root); the icons of
    // those then come from the pool's icon cache (AppStreamIcons).
    // Translations come from the lists folder either way.
    static AppStreamSources defaults(const QString &listsFolder, const QString &root, const QString &nativeArch);

    QStringList components;
    QStringList iconArchives;
    QStringList translations;
    // *Translation-en(.lz4|.gz|.xz): where Debian 12 keeps the English
    // extended descriptions (the Packages lists carry the synopsis only).
    QStringList englishDescriptions;
    QString origin; // where the catalogue came from, for the run's summary
};
