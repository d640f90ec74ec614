/*
 * Writes icons in two phases under one images folder. stage() checks the package name, creates the
 * images folder once and the package folder when it is missing, skips an icon whose file already
 * holds the same bytes, and writes a temporary file beside the target. commit() renames the
 * temporaries onto their targets in staging order. discard(), which the destructor also runs,
 * deletes the temporaries and removes the folders this object created while they are still empty.
 * Errors go to m_error, and folders that are symlinks or not folders only add a warning.
 */
#include "IconStaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace {

const QString iconFileName = QStringLiteral("icon");

} // namespace

IconStaging::IconStaging(const QString &imagesDir)
    : m_imagesDir(imagesDir)
{
}

IconStaging::~IconStaging()
{
    discard();
}

bool IconStaging::isSafeFolderName(const QString &package)
{
    // An empty name, a leading '.' (".", ".." or a hidden folder), a '/' or a NUL could point
    // outside a single folder below the images folder; 255 bytes is the usual limit for one file
    // name.
    return !package.isEmpty() && !package.startsWith(QLatin1Char('.')) && !package.contains(QLatin1Char('/'))
        && !package.contains(QChar(0)) && package.toUtf8().size() <= 255;
}

bool IconStaging::isCurrent(const QString &package, const QByteArray &content) const
{
    if (!isSafeFolderName(package))
        return false;
    const QString folder = QDir(m_imagesDir).filePath(package);
    return !QFileInfo(folder).isSymLink() && sameContent(folder + QLatin1Char('/') + iconFileName, content);
}

IconStaging::Result IconStaging::stage(const QString &package, const QByteArray &png)
{
    if (!isSafeFolderName(package))
        return Result::Refused;
    if (!prepareImagesDir())
        return Result::Failed;
    const QString folder = packageFolder(package);
    if (folder.isEmpty())
        return m_error.isEmpty() ? Result::Refused : Result::Failed;
    const QString target = folder + QLatin1Char('/') + iconFileName;
    if (sameContent(target, png))
        return Result::Unchanged;
    QTemporaryFile file(folder + QStringLiteral("/.icon.XXXXXX"));
    if (!file.open() || file.write(png) != png.size() || !file.flush()) {
        m_error = QStringLiteral("cannot write an icon in ") + folder;
        return Result::Failed;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    // The file stays on disk after this object goes out of scope: commit() renames it, or
    // discard() removes it by the name recorded here.
    file.setAutoRemove(false);
    m_staged.append({file.fileName(), target});
    return Result::Staged;
}

bool IconStaging::prepareImagesDir()
{
    if (!m_imagesDirReady && !QDir().mkpath(m_imagesDir))
        m_error = QStringLiteral("cannot create ") + m_imagesDir;
    // Once the folder is ready, mkpath is not tried again.
    m_imagesDirReady = m_imagesDirReady || m_error.isEmpty();
    return m_imagesDirReady;
}

// The package's folder, created when missing; empty when it cannot be used.
// A folder that is a symlink (or not a folder) is left alone: writing
// through it would put files outside the images folder.
QString IconStaging::packageFolder(const QString &package)
{
    const QString folder = QDir(m_imagesDir).filePath(package);
    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        m_warnings << folder + QStringLiteral(" is not a plain folder; its icon is left alone");
        return QString();
    }
    if (!info.exists()) {
        if (!QDir(m_imagesDir).mkdir(package)) {
            m_error = QStringLiteral("cannot create ") + folder;
            return QString();
        }
        m_createdFolders << folder;
    }
    return folder;
}

bool IconStaging::sameContent(const QString &path, const QByteArray &content)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != content.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == content;
}

bool IconStaging::commit()
{
    // rename(2) replaces the old icon (or a symlink in its place) in one step.
    for (int i = 0; i < m_staged.size(); ++i) {
        const Staged &staged = m_staged.at(i);
        if (::rename(QFile::encodeName(staged.temporary).constData(), QFile::encodeName(staged.target).constData())
            != 0) {
            m_error = QStringLiteral("cannot move ") + staged.temporary + QStringLiteral(" to ") + staged.target;
            // The first i entries are already in place. Dropping them keeps discard() from
            // deleting them, and their folders are no longer empty, so rmdir leaves those folders
            // alone.
            m_staged.remove(0, i);
            discard();
            return false;
        }
    }
    m_staged.clear();
    m_createdFolders.clear();
    return true;
}

void IconStaging::discard()
{
    for (const Staged &staged : qAsConst(m_staged))
        QFile::remove(staged.temporary);
    m_staged.clear();
    for (const QString &folder : qAsConst(m_createdFolders))
        QDir().rmdir(folder); // only when still empty
    m_createdFolders.clear();
}

QString IconStaging::error() const
{
    return m_error;
}

QStringList IconStaging::warnings() const
{
    return m_warnings;
}
