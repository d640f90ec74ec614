#pragma once

#include <QHash>
#include <QString>

// The installed packages that are applications for people: those that own
// a desktop entry directly under /usr/share/applications that menus show
// (not NoDisplay or Hidden). Read from dpkg's file lists; about a thousand
// small files, tens of milliseconds, so callers run it off the GUI thread.
class MenuApplicationPackages final
{
public:
    // Package name -> the entry's name (Name[zh_CN], else Name; empty when
    // the entry has none). infoDir: dpkg's info folder.
    static QHash<QString, QString> read(const QString &infoDir = QStringLiteral("/var/lib/dpkg/info"));

    // The name an entry shows in menus, or a null text when menus do not
    // show it (not an application, NoDisplay, Hidden) or it cannot be read.
    static QString shownNameOf(const QString &desktopFile);
};
