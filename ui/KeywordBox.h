#pragma once

#include <QObject>
#include <QString>

class PageScriptCaller;
class QLineEdit;

// The header's keyword box, and the keyword handed over at start-up or by
// the desktop search signal: it is searched once the next page has loaded
// while the flag is raised.
class KeywordBox : public QObject
{
    Q_OBJECT

public:
    KeywordBox(QLineEdit *edit, PageScriptCaller *scripts, QObject *parent);

    void setPendingKeyword(const QString &keyword);
    QString pendingKeyword() const;
    void setEmitOnKeyword(bool on);
    bool emitOnKeyword() const;

    // A page has loaded: the pending keyword, if the flag is raised, goes
    // into the box and is searched; the flag drops.
    void searchPendingKeyword();
    // Searches the box's text in the shown page.
    void search();

signals:
    void searched();

private:
    QLineEdit *m_edit;
    PageScriptCaller *m_scripts;
    QString m_keyword;
    bool m_isEmitOnKeyword = true;
};
