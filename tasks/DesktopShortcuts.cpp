/*
 * Lists a package's files with "dpkg -L" and keeps the desktop entries that lie in an applications
 * folder and have a Categories line. Each one becomes a shortcut.sh or rmshortcut.sh command line
 * handed to m_runner. Entry files are read line by line with a bounded length, and keys are
 * compared exactly, taking the text before the first "=".
 */
#include "tasks/DesktopShortcuts.h"

#include "base/Globals.h"
#include "base/HelperCalls.h"
#include "base/HelperClient.h"
#include "tasks/TasksLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// QIODevice::readLine reads at most this many bytes minus one. The rest of a longer line comes
// back from the next read.
const qint64 kMaxLineBytes = 1024;   // lines are read up to 1023 bytes each

// The part of a desktop entry line before the first "=".
QString keyOf(const QByteArray &line)
{
    // A line without "=" becomes its own key, newline included. "Categories=Game;\n" gives
    // "Categories", but "Categories\n" does not match.
    const int equals = line.indexOf('=');
    return QString::fromUtf8(equals < 0 ? line : line.left(equals));
}

void sendThroughHelper(const QString &commandLine)
{
    // The helper takes Latin-1 text; one character per UTF-8 byte makes the
    // line reach it as UTF-8.
    HelperClient().execShell(QString::fromLatin1(commandLine.toUtf8()));
}

} // namespace

// An empty std::function tests false, so a default-constructed runner is replaced by
// sendThroughHelper.
DesktopShortcuts::DesktopShortcuts(CommandRunner runner)
    : m_runner(runner ? std::move(runner) : CommandRunner(sendThroughHelper))
{
}

bool DesktopShortcuts::bDesktopDisplay(const QString &desktopFilePath)
{
    QFile file(desktopFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMaxLineBytes);
        const int equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // Spaces before the "=" are part of the key, so "NoDisplay = true" does not hide the
        // entry. The value is trimmed, so "true\n" matches.
        if (line.left(equals) == "NoDisplay" && line.mid(equals + 1).trimmed() == "true")
            return false;
    }
    return true;
}

bool DesktopShortcuts::createShorcut(const QString &pkgName) const
{
    bool ok = false;
    const QStringList paths = packageDesktopFiles(pkgName, &ok);
    if (!ok)
        return false;
    return createShortcutsFor(paths);
}

// Paths outside an applications folder are skipped without being opened. Commands already sent for
// earlier entries stay sent when a later entry fails to open.
bool DesktopShortcuts::createShortcutsFor(const QStringList &paths) const
{
    for (const QString &path : paths) {
        if (!isMenuEntryPath(path))
            continue;
        bool opened = false;
        const bool categorised = hasCategoriesLine(path, &opened);
        if (!opened) {
            qCDebug(tasksLog) << "open desktop file error";
            return false;
        }
        if (categorised && bDesktopDisplay(path))
            m_runner(shortcutCommand(path));
    }
    return true;
}

bool DesktopShortcuts::rmShorcut(const QStringList &desktopFilenameList) const
{
    // The runner gives no reply, so no failure can be reported and the result is always true.
    for (const QString &fileName : desktopFilenameList)
        m_runner(removeShortcutCommand(fileName));
    return true;
}

QStringList DesktopShortcuts::desktopEntryFilesOf(const QString &pkgName)
{
    QStringList names;
    // No ok pointer is passed here, so when dpkg cannot be run the result is simply empty. After
    // the break, the names collected so far are still returned.
    for (const QString &path : packageDesktopFiles(pkgName)) {
        if (!isMenuEntryPath(path))
            continue;
        bool opened = false;
        const bool categorised = hasCategoriesLine(path, &opened);
        if (!opened) {
            qCDebug(tasksLog) << "open desktop file error";
            break;
        }
        if (categorised)
            names << path.section(QLatin1Char('/'), -1);
    }
    return names;
}

QStringList DesktopShortcuts::packageDesktopFiles(const QString &pkgName, bool *ok)
{
    // dpkg is run directly, not through a shell, so the name can never be
    // taken as shell syntax; a name that looks like an option is refused.
    QStringList found;
    // An empty name, or one starting with "-", counts as success with no files.
    if (pkgName.isEmpty() || pkgName.startsWith(QLatin1Char('-'))) {
        if (ok)
            *ok = true;
        return found;
    }
    QProcess dpkg;
    dpkg.setProcessChannelMode(QProcess::SeparateChannels);
    dpkg.setStandardErrorFile(QProcess::nullDevice());
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), pkgName}, QIODevice::ReadOnly);
    // ok reports only that dpkg started within 5 s and finished within 30 s; its exit code is not
    // looked at.
    const bool started = dpkg.waitForStarted(5000) && dpkg.waitForFinished(30000);
    if (ok)
        *ok = started;
    if (!started)
        return found;
    const QStringList lines = QString::fromLocal8Bit(dpkg.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The match is anywhere in the path, not only at its end.
        if (line.contains(QLatin1String(".desktop")))
            found << line;
    }
    return found;
}

bool DesktopShortcuts::isMenuEntryPath(const QString &path)
{
    // "/usr/share/applications/a.desktop" splits into "", "usr", "share", "applications", and so
    // it passes. "/usr/local/share/applications/a.desktop" has "share" at index 3, so it fails.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() >= 4 && parts.at(3).trimmed() == QLatin1String("applications");
}

QString DesktopShortcuts::shortcutCommand(const QString &desktopFilePath)
{
    // shortcut.sh receives the user name, the file name, the full path and the desktop folder, in
    // that order.
    return helperScriptCommand(programDir(), QStringLiteral("shortcut.sh"),
                               {userName(), desktopFilePath.section(QLatin1Char('/'), -1),
                                desktopFilePath, desktopDir()});
}

QString DesktopShortcuts::removeShortcutCommand(const QString &desktopFileName)
{
    return helperScriptCommand(programDir(), QStringLiteral("rmshortcut.sh"),
                               {userName(), desktopFileName, desktopDir()});
}

QString DesktopShortcuts::userName()
{
    // "/home/user" gives "user".
    return QDir::homePath().section(QLatin1Char('/'), -1);
}

QString DesktopShortcuts::desktopDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

bool DesktopShortcuts::hasCategoriesLine(const QString &path, bool *opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    if (!*opened)
        return false;
    while (!file.atEnd()) {
        if (keyOf(file.readLine(kMaxLineBytes)) == QLatin1String("Categories"))
            return true;
    }
    return false;
}
