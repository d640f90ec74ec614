#pragma once

#include <QString>

#include <memory>

class QTranslator;

// Puts the run's language (base/UiLanguage) into the widgets, the dialogs
// and the engine's messages: the program's own texts are written in
// Chinese, so a Chinese run needs no file of its own and an English run
// loads "translations/swcenter_en.qm" from the program directory. Qt's own
// dialogs and buttons get Qt's translation of the language (qtbase_*.qm,
// package qttranslations5-l10n) where the system has one.
class ProgramTranslations
{
public:
    ProgramTranslations();
    ~ProgramTranslations();

    // Installs the translators into the application; false when the
    // program's own file was needed and could not be loaded (the program
    // then speaks Chinese, and says why on the debug output).
    bool install(const QString &programDir);
    void uninstall();

    static QString programFileName(const QString &code); // "swcenter_en.qm"

private:
    std::unique_ptr<QTranslator> m_program;
    std::unique_ptr<QTranslator> m_qt;
    bool m_programInstalled = false;
    bool m_qtInstalled = false;
};
