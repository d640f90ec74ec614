/*
 * Copies the staged program directory, or only its swcenter binary, into a fresh temporary folder.
 * It gives tests paths into that folder and ways to write or remove files there. isValid() is true
 * only when the copy worked.
 */
#include "TempProgramDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

TempProgramDir::TempProgramDir(bool withFiles)
    : m_dir(QDir::tempPath() + QStringLiteral("/swcenter-test-XXXXXX"))
{
    if (!m_dir.isValid())
        return;
    const QString staged = stagedDir();
    if (withFiles) {
        m_valid = copyTree(staged, m_dir.path());
    } else {
        m_valid = QFile::copy(staged + QStringLiteral("/swcenter"), programPath());
    }
}

QString TempProgramDir::stagedDir()
{
    return QStringLiteral(SWC_PROGRAM_DIR);
}

bool TempProgramDir::copyTree(const QString &from, const QString &to)
{
    // Hidden entries are included and subfolders are walked, so dot files and empty folders come
    // across too.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(file);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        // Databases a demo run left in the staged folder are not part of
        // the program: every test starts from its own files.
        if (file.endsWith(QLatin1String(".db")))
            continue;
        // Parent folders are made in case the iterator reaches a file before its folder.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
        // Permissions are copied so the binary and scripts stay executable.
        QFile::setPermissions(target, QFile::permissions(file));
    }
    return true;
}

bool TempProgramDir::isValid() const
{
    return m_valid;
}

QString TempProgramDir::path() const
{
    return m_dir.path();
}

QString TempProgramDir::filePath(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString TempProgramDir::programPath() const
{
    return m_dir.filePath(QStringLiteral("swcenter"));
}

bool TempProgramDir::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written; parent folders are made first, so nested relative
    // paths work.
    return file.write(content) == content.size();
}

bool TempProgramDir::removeFile(const QString &relative) const
{
    return QFile::remove(filePath(relative));
}
