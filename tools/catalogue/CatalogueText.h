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
    // Pinyin of the Chinese texts (PinyinText): the title's syllables and
    // initials; the syllables of the title, names, keywords and synopsis
    // and the initials of all but the synopsis, one a line.
    QString titlePinyin;
    QString titleInitials;
    QString pinyin;
    QString initials;
    // How fully AppStream describes the entry, 0-4: an icon, a Chinese
    // name, a description, screenshots (one point each). The home page's
    // rows rank the applications beyond the list of well-known ones by it.
    int completeness = 0;
};
