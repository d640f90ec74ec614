/*
 * Installs up to two translators into the application: Qt's base translation for the run's
 * language, then the program's own file unless the run is Chinese. uninstall() removes whichever
 * were installed. The destructor and each install() call it first, so translators never pile up.
 */
#include "app/ProgramTranslations.h"

#include "app/AppLog.h"
#include "base/UiLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

ProgramTranslations::ProgramTranslations() = default;

ProgramTranslations::~ProgramTranslations()
{
    uninstall();
}

QString ProgramTranslations::programFileName(const QString &code)
{
    return QStringLiteral("swcenter_%1.qm").arg(code);
}

bool ProgramTranslations::install(const QString &programDir)
{
    // The old translators leave the application here, before the make_unique assignments below
    // delete them.
    uninstall();
    const QString code = UiLanguage::code();
    m_qt = std::make_unique<QTranslator>();
    // A missing Qt translation is not an error. Only the program's own file decides the return
    // value.
    if (m_qt->load(QStringLiteral("qtbase_") + code, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        m_qtInstalled = QCoreApplication::installTranslator(m_qt.get());
    if (UiLanguage::isChinese())
        return true; // the program's texts are Chinese already
    const QString folder = programDir + QStringLiteral("/translations");
    m_program = std::make_unique<QTranslator>();
    if (!m_program->load(programFileName(code), folder)) {
        qCWarning(appLog).noquote() << "swcenter: no translation" << programFileName(code) << "in" << folder;
        return false;
    }
    m_programInstalled = QCoreApplication::installTranslator(m_program.get());
    return m_programInstalled;
}

void ProgramTranslations::uninstall()
{
    if (m_programInstalled && m_program)
        QCoreApplication::removeTranslator(m_program.get());
    if (m_qtInstalled && m_qt)
        QCoreApplication::removeTranslator(m_qt.get());
    // Both flags drop even when nothing was installed, so a second uninstall() removes nothing
    // twice.
    m_programInstalled = m_qtInstalled = false;
}
