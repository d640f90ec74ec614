#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Desktop shortcuts for the menu entries of a package. The file work on the
// user's desktop is done by the program directory's shortcut.sh and
// rmshortcut.sh, run as root through the helper service; every argument of
// those command lines is quoted for the shell.
class DesktopShortcuts final
{
public:
    // Sends one command line to be run as root; the reply is not used.
    using CommandRunner = std::function<void(const QString &commandLine)>;

    // With no runner the commands go to the helper service's execShell,
    // as UTF-8.
    explicit DesktopShortcuts(CommandRunner runner = CommandRunner());

    // False when the desktop entry file cannot be read or holds a line
    // "NoDisplay=true" (key exactly "NoDisplay", value trimmed "true").
    static bool bDesktopDisplay(const QString &desktopFilePath);

    // One shortcut.sh call per desktop entry of the installed package that
    // lies directly in an "applications" folder at the third level (such as
    // /usr/share/applications), has a "Categories" line and is displayed.
    // False when dpkg cannot be run or an entry cannot be opened.
    bool createShorcut(const QString &pkgName) const;
    // The same for a given list of files, in order (what dpkg listed).
    bool createShortcutsFor(const QStringList &paths) const;

    // One rmshortcut.sh call per desktop entry file name, in order; true.
    bool rmShorcut(const QStringList &desktopFilenameList) const;

    // The file names of the package's menu entries with a "Categories" line:
    // what a removal passes to rmShorcut afterwards. Stops at the first
    // entry that cannot be opened.
    static QStringList desktopEntryFilesOf(const QString &pkgName);

    // The files of an installed package whose path contains ".desktop";
    // false in *ok when dpkg could not be run.
    static QStringList packageDesktopFiles(const QString &pkgName, bool *ok = nullptr);
    // True for a path whose fourth "/"-separated part is "applications".
    static bool isMenuEntryPath(const QString &path);

    static QString shortcutCommand(const QString &desktopFilePath);
    static QString removeShortcutCommand(const QString &desktopFileName);

    // The last part of the home folder, and the desktop folder.
    static QString userName();
    static QString desktopDir();

private:
    static bool hasCategoriesLine(const QString &path, bool *opened);

    CommandRunner m_runner;
};
