/*
 * Prepares the per-user data folder <dataHome>/swcenter. It creates the folder and its subfolders,
 * makes the folder mode 700, proves it writable and copies the config and user databases from the
 * program directory where they are missing. It then sets damaged databases aside and rebuilds them
 * from installed copies, and refreshes the catalogue databases and images when the installed
 * catalogue is newer. Each step reports failure through fail(), which keeps the reason for
 * errorString(), and prepare() stops at the first failure. Files are copied to a ".part" name and
 * renamed, so an interrupted copy leaves the old file or none.
 */
#include "app/UserDataFolder.h"

#include "app/AppLog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SWC_SYSTEM_CATALOGUE_DIR
// Build-time default; the SWC_SYSTEM_CATALOGUE_DIR environment variable overrides it at run time
// in defaultSystemCatalogueDir().
#define SWC_SYSTEM_CATALOGUE_DIR "/var/lib/swcenter"
#endif

const QString UserDataFolder::markerFileName = QStringLiteral("per-user-data");
// Relative to both the program directory and the data folder: the user's own records, copied only
// when missing.
const QStringList UserDataFolder::userDatabases{QStringLiteral("softwarecenter.db"),
                                                QStringLiteral("data/searchlog.db"),
                                                QStringLiteral("data/comment.db"),
                                                QStringLiteral("data/offlineappcomment.db")};
// Copied as a set when the source's first file is newer; only the first file's version is
// compared.
const QStringList UserDataFolder::catalogueDatabases{QStringLiteral("softwarecenter2.db"),
                                                     QStringLiteral("softwarecenter3.db")};

namespace {
const QString kConfig = QStringLiteral("data/config.xml");
const QString kImages = QStringLiteral("data/images");

// Runs one query on a file through a connection of its own, which is gone
// again when the function returns.
template<typename Reader>
void withDatabase(const QString &file, Reader read)
{
    // Each call gets a new connection name, so repeated calls never meet a name that is still
    // registered.
    static int serial = 0;
    const QString name = QStringLiteral("swc_data_folder_%1").arg(++serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Opened read-only, so checking a version or integrity never changes the user's file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // A file that will not open leaves the reader unrun, and the caller's default (-1 or
        // false) stands.
        if (db.open()) {
            QSqlQuery query(db);
            read(query);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

UserDataFolder::UserDataFolder(const QString &programDir, const QString &systemCatalogueDir, const QString &dataHome)
    : m_programDir(programDir)
    , m_systemCatalogueDir(systemCatalogueDir)
    , m_path(dataHome + QStringLiteral("/swcenter"))
{
}

bool UserDataFolder::usesProgramDir(const QString &programDir)
{
    // A folder someone else owns, even one the user may write, is no place
    // for the user's records: its owner reads and changes them.
    const QFileInfo dir(programDir);
    // Example: a program directory owned by the effective user and writable, with no
    // "per-user-data" file, keeps the data beside the program. Creating that marker file moves the
    // data to the user's folder.
    return dir.isDir() && dir.ownerId() == ::geteuid() && dir.isWritable()
        && !QFileInfo::exists(programDir + QLatin1Char('/') + markerFileName);
}

QString UserDataFolder::defaultDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require. cleanPath
    // drops trailing slashes and "." parts.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString UserDataFolder::defaultSystemCatalogueDir()
{
    const QString fromEnvironment = qEnvironmentVariable("SWC_SYSTEM_CATALOGUE_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(SWC_SYSTEM_CATALOGUE_DIR) : fromEnvironment;
}

QString UserDataFolder::path() const
{
    return m_path;
}

QString UserDataFolder::errorString() const
{
    return m_error;
}

bool UserDataFolder::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool UserDataFolder::prepare()
{
    // The folders must exist and take a real file before anything is copied into them.
    if (!makeFolders() || !probeWritable())
        return false;
    if (!copyMissing(kConfig, m_programDir))
        return false;
    for (const QString &database : userDatabases)
        if (!copyMissing(database, m_programDir))
            return false;
    // Damaged files first: a catalogue that does not open must be set
    // aside, not silently taken for an old one.
    return repairDamaged() && refreshCatalogue();
}

bool UserDataFolder::makeFolders()
{
    for (const QString &folder : {m_path, m_path + QStringLiteral("/data"), m_path + QLatin1Char('/') + kImages}) {
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
            return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    // Comments waiting for upload and the search log are the user's own:
    // at every start, whoever opened the folder up since. A folder that
    // cannot be made private (another user's) is not used.
    if (::chmod(QFile::encodeName(m_path).constData(), 0700) != 0)
        return fail(QStringLiteral("cannot make the folder %1 private (mode 700): %2")
                        .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

bool UserDataFolder::probeWritable()
{
    // access() says yes to root on a read-only file system; a real file
    // does not lie.
    for (const QString &folder : {m_path, m_path + QStringLiteral("/data")}) {
        // QTemporaryFile deletes the probe when it leaves scope, so a successful check leaves
        // nothing behind.
        QTemporaryFile probe(folder + QStringLiteral("/.write-test-XXXXXX"));
        if (!probe.open())
            return fail(QStringLiteral("cannot write in %1: %2").arg(folder, probe.errorString()));
    }
    return true;
}

bool UserDataFolder::copyFile(const QString &from, const QString &to)
{
    // Copied beside its final name and renamed over it: a start that is cut
    // short never leaves half a database behind.
    const QString part = to + QStringLiteral(".part");
    // Clears a .part left by an interrupted copy, since QFile::copy will not overwrite an existing
    // file.
    QFile::remove(part);
    if (!QFile::copy(from, part)) {
        QFile::remove(part);
        return fail(QStringLiteral("cannot copy %1 to %2").arg(from, to));
    }
    // Owner read/write and read for others, whatever the source's mode, so a read-only installed
    // database becomes a writable user copy.
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);
    // std::rename replaces an existing target in one step on POSIX file systems.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(part);
        return fail(QStringLiteral("cannot write %1").arg(to));
    }
    return true;
}

bool UserDataFolder::copyMissing(const QString &relative, const QString &fromDir)
{
    const QString target = m_path + QLatin1Char('/') + relative;
    const QString source = fromDir + QLatin1Char('/') + relative;
    // Nothing to copy is no error: an existing user file is kept as it is, and a source that is
    // not installed leaves the target absent.
    if (QFileInfo::exists(target) || !QFileInfo(source).isFile())
        return true;
    return copyFile(source, target);
}

QString UserDataFolder::catalogueSource() const
{
    // The system directory is the source only when it holds the first catalogue file; otherwise
    // the program directory is.
    if (!m_systemCatalogueDir.isEmpty()
        && QFileInfo(m_systemCatalogueDir + QLatin1Char('/') + catalogueDatabases.first()).isFile())
        return m_systemCatalogueDir;
    return m_programDir;
}

qint64 UserDataFolder::catalogueVersion(const QString &file)
{
    // Stays -1 for a missing file, one that will not open or one without a readable version table,
    // so any real version compares as newer.
    qint64 version = -1;
    if (!QFileInfo(file).isFile())
        return version;
    // Takes the first column; with several rows the last one read wins.
    withDatabase(file, [&version](QSqlQuery &query) {
        if (query.exec(QStringLiteral("select * from version")))
            while (query.next())
                version = query.value(0).toLongLong();
    });
    return version;
}

bool UserDataFolder::catalogueIsNewer(const QString &sourceDir) const
{
    const QString source = sourceDir + QLatin1Char('/') + catalogueDatabases.first();
    const QString own = m_path + QLatin1Char('/') + catalogueDatabases.first();
    if (!QFileInfo(source).isFile())
        return false;
    if (!QFileInfo::exists(own))
        return true;
    const qint64 sourceVersion = catalogueVersion(source);
    const qint64 ownVersion = catalogueVersion(own);
    // Example: source version 20 against own 19 gives true, and own 21 gives false even if the
    // source file is newer on disk. Only equal versions fall through to the modification times.
    if (sourceVersion != ownVersion)
        return sourceVersion > ownVersion;
    // Same data version (the APT catalogue's is the day): the file written
    // after the user's copy was made is the newer one.
    return QFileInfo(source).lastModified() > QFileInfo(own).lastModified();
}

bool UserDataFolder::refreshCatalogue()
{
    const QString source = catalogueSource();
    const bool newer = catalogueIsNewer(source);
    if (newer) {
        for (const QString &database : catalogueDatabases) {
            const QString from = source + QLatin1Char('/') + database;
            // A catalogue file absent from the source is skipped, and the user's copy of it stays.
            if (QFileInfo(from).isFile() && !copyFile(from, m_path + QLatin1Char('/') + database))
                return false;
        }
    }
    // The program's own pictures (default.png) first, then the catalogue's.
    return copyImages(m_programDir, false) && (source == m_programDir || copyImages(source, newer));
}

bool UserDataFolder::copyImages(const QString &fromDir, bool replaceOlder)
{
    const QDir images(fromDir + QLatin1Char('/') + kImages);
    if (!images.exists())
        return true;
    QDirIterator it(images.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // Symbolic links and dot-named files, such as a leftover .part, are skipped.
        if (it.fileInfo().isSymLink() || it.fileName().startsWith(QLatin1Char('.')))
            continue;
        const QString relative = images.relativeFilePath(from);
        const QString to = m_path + QLatin1Char('/') + kImages + QLatin1Char('/') + relative;
        const QFileInfo target(to);
        // An existing image is kept unless replaceOlder is set and the source image has a later
        // modification time.
        if (target.exists() && !(replaceOlder && it.fileInfo().lastModified() > target.lastModified()))
            continue;
        if (!QDir().mkpath(target.path()) || !copyFile(from, to))
            return fail(m_error.isEmpty() ? QStringLiteral("cannot create %1").arg(target.path()) : m_error);
    }
    return true;
}

bool UserDataFolder::isSoundDatabase(const QString &file)
{
    bool sound = false;
    withDatabase(file, [&sound](QSqlQuery &query) {
        // quick_check answers with the single row "ok" for a sound file. Any other answer, or a
        // file that does not open, counts as damaged.
        sound = query.exec(QStringLiteral("PRAGMA quick_check")) && query.next()
                && query.value(0).toString() == QLatin1String("ok");
    });
    return sound;
}

bool UserDataFolder::repairDamaged()
{
    // Runs before refreshCatalogue(), which would read a damaged catalogue's version as -1 and
    // simply copy over it.
    for (const QString &database : userDatabases + catalogueDatabases) {
        const QString file = m_path + QLatin1Char('/') + database;
        if (!QFileInfo(file).isFile() || isSoundDatabase(file))
            continue;
        const QString aside
            = file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0)
            return fail(QStringLiteral("cannot set the damaged database %1 aside").arg(file));
        const QString installed = (catalogueDatabases.contains(database) ? catalogueSource() : m_programDir)
                                  + QLatin1Char('/') + database;
        // With no installed copy the damaged file is only moved away, and the database is left to
        // start empty.
        const bool fromCopy = QFileInfo(installed).isFile();
        qCWarning(appLog).noquote() << "damaged database" << file << "set aside as" << aside << "and rebuilt"
                                    << (fromCopy ? QStringLiteral("from %1").arg(installed) : QStringLiteral("empty"));
        if (fromCopy && !copyFile(installed, file))
            return false;
    }
    return true;
}
