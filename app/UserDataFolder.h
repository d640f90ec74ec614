#pragma once

#include <QString>
#include <QStringList>

// Where the user's own files live: the six databases, data/config.xml,
// data/images and the catalogue archives the upgrade downloads.
//
// A development or demo run keeps them in its program directory, which the
// user owns and may write. An installed program directory belongs to root:
// it holds the marker file "per-user-data", or another user owns it, or the
// user cannot write it. Then the files live in "$XDG_DATA_HOME/swcenter"
// (default ~/.local/share/swcenter), laid out like the program directory,
// set to mode 700 at every start, and prepare() fills that folder on first
// start from the installed copies:
//
// - softwarecenter2.db, softwarecenter3.db and data/images from the system
//   catalogue the package builds from APT's lists (systemCatalogueDir), or
//   from the program directory when there is none. A newer system catalogue
//   (higher data version, or the same version written later) replaces the
//   user's copy at the next start, so an "apt update" reaches every user;
// - the other databases and data/config.xml from the program directory
//   when it has them (missing databases are created empty by start-up).
//
// Files the user already has are kept, so an upgrade of the package keeps
// every user's data. A database that SQLite finds damaged is renamed to
// "<name>.damaged-<time>" and copied again from the installed copy (or left
// for start-up to create empty), with a warning line.
class UserDataFolder
{
public:
    static const QString markerFileName;       // "per-user-data"
    static const QStringList userDatabases;    // kept from start to start
    static const QStringList catalogueDatabases;

    UserDataFolder(const QString &programDir, const QString &systemCatalogueDir, const QString &dataHome);

    // True when the program keeps the user's files in programDir itself:
    // the user owns it, may write it, and it has no marker.
    static bool usesProgramDir(const QString &programDir);
    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
    static QString defaultDataHome();
    // Where the package keeps the catalogue it builds from APT's lists.
    static QString defaultSystemCatalogueDir();

    QString path() const;
    // Creates and fills the folder. False when it cannot be written;
    // errorString() then says why.
    bool prepare();
    QString errorString() const;

    // PRAGMA quick_check finds the file a sound SQLite database (an empty
    // file is one).
    static bool isSoundDatabase(const QString &file);
    // The catalogue data version in the file's table "version" (last row),
    // -1 when there is none.
    static qint64 catalogueVersion(const QString &file);

private:
    bool makeFolders();
    bool probeWritable();
    bool copyMissing(const QString &relative, const QString &fromDir);
    bool refreshCatalogue();
    bool catalogueIsNewer(const QString &sourceDir) const;
    bool repairDamaged();
    bool copyImages(const QString &fromDir, bool replaceOlder);
    bool copyFile(const QString &from, const QString &to);
    QString catalogueSource() const;
    bool fail(const QString &reason);

    QString m_programDir;
    QString m_systemCatalogueDir;
    QString m_path;
    QString m_error;
};
