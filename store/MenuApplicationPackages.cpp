/*
 * Finds, for each installed package, the menu name of an application it installs, by scanning
 * dpkg's per-package file lists. read keeps only the paths of .desktop files lying directly in the
 * applications folder and asks shownNameOf about each one. shownNameOf parses just the [Desktop
 * Entry] group and answers with a null text for "not shown" and an empty text for "shown but
 * unnamed".
 */
#include "store/MenuApplicationPackages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray kApplicationsDir = "/usr/share/applications/";

// "libfoo:amd64.list" -> "libfoo": dpkg adds the architecture to the
// names of multi-arch packages; the program's records carry the bare name.
QString packageOfList(const QString &fileName)
{
    // The *.list filter in read guarantees the five-character extension dropped here, so
    // "bash.list" gives "bash".
    return fileName.left(fileName.size() - 5).section(QLatin1Char(':'), 0, 0);
}

bool isDirectEntry(const QByteArray &path)
{
    // A slash after the folder prefix, as in ".../applications/kde/x.desktop", rejects entries in
    // subfolders.
    return path.startsWith(kApplicationsDir) && path.endsWith(".desktop")
        && path.indexOf('/', kApplicationsDir.size()) < 0;
}

} // namespace

QString MenuApplicationPackages::shownNameOf(const QString &desktopFile)
{
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inMainGroup = false;
    bool application = false;
    QString name;
    QString chineseName;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header, such as a desktop action group, ends the main group, and its
            // keys are then skipped.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        // Either flag hides the entry at once, even when it comes after Type=Application.
        if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) && value == QLatin1String("true"))
            return QString();
        if (key == QLatin1String("Type"))
            application = value == QLatin1String("Application");
        else if (key == QLatin1String("Name"))
            name = value;
        else if (key == QLatin1String("Name[zh_CN]"))
            chineseName = value;
    }
    if (!application)
        return QString();
    const QString shown = chineseName.isEmpty() ? name : chineseName;
    // A shown entry without any name gets an empty, non-null text, so read still records its
    // package.
    return shown.isNull() ? QStringLiteral("") : shown;
}

QHash<QString, QString> MenuApplicationPackages::read(const QString &infoDir)
{
    QHash<QString, QString> applications;
    const QFileInfoList lists = QDir(infoDir).entryInfoList({QStringLiteral("*.list")}, QDir::Files);
    for (const QFileInfo &list : lists) {
        QFile file(list.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString package = packageOfList(list.fileName());
        while (!file.atEnd()) {
            const QByteArray path = file.readLine().trimmed();
            if (!isDirectEntry(path))
                continue;
            // The path is opened on the running system, not below infoDir.
            const QString name = shownNameOf(QString::fromUtf8(path));
            if (name.isNull())
                continue;
            // The first shown entry names the package.
            if (!applications.contains(package))
                applications.insert(package, name);
        }
    }
    return applications;
}
