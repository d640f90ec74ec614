/*
 * Holds a pending keyword and a one-shot flag that starts raised. searchPendingKeyword, called
 * after each page load, puts the keyword into the edit, runs the page search and lowers the flag.
 * Later loads then leave the box alone until setEmitOnKeyword(true) raises the flag again.
 */
#include "ui/KeywordBox.h"

#include "bridge/PageScriptCaller.h"
#include "ui/UiLog.h"

#include <QLineEdit>

KeywordBox::KeywordBox(QLineEdit *edit, PageScriptCaller *scripts, QObject *parent)
    : QObject(parent)
    , m_edit(edit)
    , m_scripts(scripts)
{
}

void KeywordBox::setPendingKeyword(const QString &keyword)
{
    m_keyword = keyword;
}

QString KeywordBox::pendingKeyword() const
{
    return m_keyword;
}

void KeywordBox::setEmitOnKeyword(bool on)
{
    m_isEmitOnKeyword = on;
}

bool KeywordBox::emitOnKeyword() const
{
    return m_isEmitOnKeyword;
}

void KeywordBox::searchPendingKeyword()
{
    if (!m_isEmitOnKeyword)
        return;
    qCDebug(uiLog) << "isEmitOnKeyword == true";
    m_edit->setText(m_keyword);
    search();
    // Lowered only after the search, so a load that finishes during search cannot run it twice.
    m_isEmitOnKeyword = false;
}

void KeywordBox::search()
{
    m_scripts->searchSoftwares(m_edit->text());
    emit searched();
}
