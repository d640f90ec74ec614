#pragma once

#include <QLocale>
#include <QString>

// The one language the program speaks for a whole run, chosen from the
// locale the way message catalogues are: LC_ALL, then LC_MESSAGES, then
// LANG. Simplified Chinese locales (zh_CN, zh_SG, zh_Hans_*, plain zh) get
// the program's own Chinese texts; every other locale, and none, gets
// English. The pages learn it from the page object (QT.language()).
class UiLanguage
{
public:
    // "zh_CN" or "en": the name of the pages' catalogue file and the
    // suffix of the program's translation file.
    static QString code();
    static bool isChinese();
    // The locale that dates and numbers are written in.
    static QLocale locale();

    // The language for a locale name such as "de_DE.UTF-8" or "zh_SG@x".
    static QString codeForLocaleName(const QString &localeName);
    // The locale name the environment gives for messages (LC_ALL,
    // LC_MESSAGES, LANG; the first that is set and not empty).
    static QString environmentLocaleName();

    // Fixes the language of this run; tests that run the program in-process
    // in another language call it before building the window.
    static void setCode(const QString &code);

    static const char *const Chinese; // "zh_CN"
    static const char *const English; // "en"
};
