#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The applications that installed packages bring: desktop entries of
// "Type=Application" under the system's applications folders, owned by a
// package in dpkg's file lists. Their "Exec" lines are the only commands the
// program starts for a page, and the only source of an installed record's
// `cmd`.
//
// An "Exec" value is read with the desktop entry rules: the string escapes
// (\s \n \t \r \\) first, then the arguments, separated by blanks, either
// plain (no reserved character) or quoted whole in double quotes (inside,
// only \" \` \$ \\ are escapes). Field codes (%f %F %u %U %i %c %k and the
// deprecated %d %D %n %N %v %m) are removed, "%%" is a literal "%". Refused:
// an unterminated quote, a reserved character outside quotes, quotes around
// part of an argument, an unknown field code, a field code inside quotes,
// an empty command.
class InstalledApplications final
{
public:
    struct Application
    {
        QString entryPath;      // the desktop entry file
        QStringList arguments;  // program and arguments, field codes removed
        QString workingDir;     // the entry's "Path", may be empty
        bool displayed = true;  // neither "NoDisplay=true" nor "Hidden=true"
    };

    // The arguments of an "Exec" value as the file holds it (string escapes
    // first); false (and a reason) when refused.
    static bool parseExec(const QString &value, QStringList *arguments, QString *reason = nullptr);
    // The same without the string escapes: how a command text (a record's
    // `cmd`, a page's openApp argument) is read.
    static bool parseCommand(const QString &command, QStringList *arguments, QString *reason = nullptr);
    // The arguments written back as a command text that parseExec reads as
    // the same list: the form an installed record's `cmd` takes.
    static QString commandText(const QStringList &arguments);

    // Reads the "[Desktop Entry]" group of an application entry; false for
    // another type, no or a refused "Exec", or an unreadable file.
    static bool readEntry(const QString &path, Application *application);

    // The folders whose desktop entries are menu applications:
    // "applications" under each of XDG_DATA_DIRS (default /usr/local/share
    // and /usr/share).
    static QStringList applicationDirs();
    static bool isApplicationEntryPath(const QString &path);

    // The `cmd` of an installed package's record: the command of its first
    // displayed application entry (in path order) from dpkg's file list;
    // empty when it has none.
    static QString commandOf(const QString &packageName);
    // The same for every installed package at once (one dpkg query): what
    // the reconciliation of the installed-software store uses.
    static QHash<QString, QString> commandsOfInstalledPackages();

    // The installed application whose command is `command` (read as an
    // "Exec" value): an entry under the applications folders with exactly
    // these arguments, owned by a package. False when there is none.
    static bool findByCommand(const QString &command, Application *application);
    // An application entry of the package itself whose command is
    // `command`, else its first displayed one; false when it has none.
    static bool findForPackage(const QString &packageName, const QString &command, Application *application);

    // Starts the application detached, without a shell.
    static bool start(const Application &application);

    // The packages that own each of the paths, by dpkg's file lists.
    static QHash<QString, QStringList> ownersOf(const QStringList &paths);

private:
    static QList<Application> applicationsOf(const QStringList &paths);
    static QStringList entriesUnderApplicationDirs();
    static QString preferredCommand(const QList<Application> &applications);
};
