#pragma once

#include <QString>
#include <QStringList>

// What the catalogue takes from one AppStream component, as plain text
// ("" where the component has nothing). "Chinese" is the zh_CN text (or
// zh_Hans, zh); "untranslated" the C text.
struct AppStreamComponent
{
    QString id;
    bool desktopApplication = false;
    QString chineseName;
    QString untranslatedName;
    QStringList otherNames; // the names of every other language, distinct
    QString chineseSummary;
    QString untranslatedSummary;
    QString chineseDescription; // plain text, paragraphs and list items kept
    QString untranslatedDescription;
    QString homepage;
    QString developer;
    QStringList categories; // freedesktop categories
    QStringList chineseKeywords;
    QStringList untranslatedKeywords;
    QString icon64;      // the cached 64x64 icon's file name
    bool hasIcon = false; // an icon of any kind or size
    int screenshots = 0;
    QString desktopFile; // the launcher's desktop file name ("gimp.desktop")
};
