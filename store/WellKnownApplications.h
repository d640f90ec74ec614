#pragma once

#include <QString>
#include <QStringList>

// The desktop applications people know by name ("firefox-esr", "vlc",
// "gimp"), best known first: the home page's rows lead with them. No
// popularity figures can be had offline, so the list ships with the program
// as "<program dir>/data/well-known-apps.txt", one package name a line
// ("#" starts a comment); a deployment edits it to put its own choice first.
class WellKnownApplications final
{
public:
    // At most this many names are read; the rest of a longer file is ignored.
    static const int maxNames = 500;

    static QString listPath();
    // The names in the list's order, each once; empty when the list cannot
    // be read.
    static QStringList names();
    static QStringList parse(const QString &text);
};
