#pragma once

#include <QStringList>

// The freedesktop.org menu categories of an AppStream component mapped onto
// the catalogue's categories (SectionCategories). One table, read in its
// own order: the first row whose category the component lists decides, so
// the specific rows (Game, Development, ...) come before the broad ones
// (Utility, System). 0 when no row matches: the Debian section decides then.
class FreedesktopCategories final
{
public:
    static qint64 categoryOf(const QStringList &freedesktopCategories);
};
