#pragma once

#include <QSet>
#include <QString>

// The program's own package and the packages it runs on (Qt, QtWebKit,
// python3, apt, polkit, D-Bus): never offered for removal, and a removal
// that would take one of them is refused. The one list lives in
// "<program dir>/data/program-packages.list", which the package worker reads
// too; SWC_PROGRAM_PACKAGES (names separated by blanks or commas) can add
// names to it, never take any away.
class ProgramPackages final
{
public:
    static QString listPath();
    // The names; *ok is false when the list cannot be read (the names of
    // SWC_PROGRAM_PACKAGES are still returned).
    static QSet<QString> names(bool *ok = nullptr);
    // Parses the list's text: "#" starts a comment, names are separated by
    // white space.
    static QSet<QString> parse(const QString &text);
};
