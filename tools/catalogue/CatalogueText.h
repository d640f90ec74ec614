#pragma once

#include <QString>

// A row of isoftware_text: the AppStream texts of an entry that isoftware
// has no column for, kept beside it for searching.
struct CatalogueText
{
    QString software;
    QString names;    // names that differ from the title, one a line
    QString keywords; // Chinese, then untranslated keywords, one a line
    bool desktopApp = false;
};
