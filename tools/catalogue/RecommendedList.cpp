/*
 * Finds and reads the list of package names to recommend. locate() picks the file and read() adds
 * its names to m_names; names from an earlier read stay. contains() and size() answer from that
 * set, and error() holds the message of a failed read.
 */
#include "RecommendedList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A larger file is refused as unreadable rather than read whole.
constexpr qint64 maxListBytes = 1024 * 1024;
const QString listInProgramDir = QStringLiteral("data/recommended.txt");

} // namespace

QString RecommendedList::locate(const QString &explicitFile, const QString &programDir)
{
    if (!explicitFile.isEmpty())
        return explicitFile;
    QStringList candidates;
    if (!programDir.isEmpty())
        candidates << QDir(programDir).filePath(listInProgramDir);
    const QDir toolDir(QCoreApplication::applicationDirPath());
    // Tried in order after the program-directory copy; cleanPath on the chosen path removes the
    // "..".
    candidates << toolDir.filePath(QStringLiteral("../program/") + listInProgramDir)     // build tree
               << toolDir.filePath(QStringLiteral("../lib/swcenter/") + listInProgramDir); // installed
    for (const QString &candidate : candidates) {
        // A directory at a candidate path does not count.
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return QString();
}

bool RecommendedList::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxListBytes) {
        m_error = QStringLiteral("cannot read the recommended list ") + path;
        return false;
    }
    // A last line without a newline is still read; an empty file succeeds with no names.
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        // Trimming first makes "\r\n" endings and indented names match, and treats "  # note" as a
        // comment.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            m_names.insert(line);
    }
    return true;
}

bool RecommendedList::contains(const QString &package) const
{
    return m_names.contains(package);
}

int RecommendedList::size() const
{
    return m_names.size();
}

QString RecommendedList::error() const
{
    return m_error;
}
