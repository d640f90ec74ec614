/*
 * Maps each installed package to its dpkg list file once, when the object is built, and answers
 * later questions from that map. filesIn reads a list file only when asked, up to maxListBytes,
 * and filters its lines.
 */
#include "DpkgFileLists.h"

#include <QDir>

namespace {

// dpkg's largest lists (kernel images, firmware) stay well below this.
constexpr qint64 maxListBytes = 64 * 1024 * 1024;

} // namespace

DpkgFileLists::DpkgFileLists(const QString &infoDir, const QString &nativeArch)
    : m_files({infoDir})
{
    const QStringList names = QDir(infoDir).entryList({QStringLiteral("*.list")}, QDir::Files);
    const QString nativeSuffix = QLatin1Char(':') + nativeArch;
    for (const QString &name : names) {
        // chopped(5) drops ".list": "libc6:amd64.list" becomes "libc6:amd64", which is kept as
        // "libc6" when amd64 is native, while "libc6:i386" is skipped.
        QString package = name.chopped(5);
        const int colon = package.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            if (package.mid(colon) != nativeSuffix)
                continue; // another architecture's copy
            package.truncate(colon);
        }
        if (!package.isEmpty())
            m_lists.insert(package, QDir(infoDir).filePath(name));
    }
}

bool DpkgFileLists::isInstalled(const QString &package) const
{
    return m_lists.contains(package);
}

QStringList DpkgFileLists::filesIn(const QString &package, const QString &folder, const QString &suffix) const
{
    QStringList files;
    QByteArray content;
    if (!m_lists.contains(package) || !m_files.read(m_lists.value(package), maxListBytes, content))
        return files;
    const QByteArray prefix = folder.toUtf8();
    const QByteArray ending = suffix.toUtf8();
    for (const QByteArray &line : content.split('\n')) {
        // The line must be longer than folder and suffix together, so a file name remains, and
        // must hold no '/' past the folder, so "/usr/share/applications/kde4/a.desktop" is left
        // out.
        if (line.startsWith(prefix) && line.endsWith(ending) && line.size() > prefix.size() + ending.size()
            && line.indexOf('/', prefix.size()) < 0)
            files << QString::fromUtf8(line);
    }
    return files;
}
