/*
 * Decides which paths the tool may read. The constructor canonicalises the root directories and
 * drops any that are missing or are not directories. resolve() canonicalises a path and accepts it
 * only as an existing regular file under a root. read() opens that resolved path with a size cap.
 * With no usable roots, nothing resolves.
 */
#include "ConfinedFiles.h"

#include <QFile>
#include <QFileInfo>

ConfinedFiles::ConfinedFiles(const QStringList &roots)
{
    for (const QString &root : roots) {
        const QString canonical = QFileInfo(root).canonicalFilePath();
        // The trailing '/' makes the prefix test in resolve() match whole directory names: a root
        // "/a/b" would otherwise also admit "/a/bc/file". A root of "/" already ends with '/'.
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir())
            m_roots << (canonical.endsWith(QLatin1Char('/')) ? canonical : canonical + QLatin1Char('/'));
    }
}

QString ConfinedFiles::resolve(const QString &path) const
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing file is rejected
    // here.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return QString();
    for (const QString &root : m_roots) {
        if (canonical.startsWith(root))
            return canonical;
    }
    return QString();
}

bool ConfinedFiles::read(const QString &path, qint64 maxBytes, QByteArray &content) const
{
    const QString canonical = resolve(path);
    if (canonical.isEmpty())
        return false;
    // The canonical path has no links left, so what is opened is what was checked.
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return false;
    // Reading one byte beyond the cap catches a file that grew after the size check. With maxBytes
    // 100, reading 101 bytes makes the result false.
    content = file.read(maxBytes + 1);
    return content.size() <= maxBytes;
}
