#pragma once

#include "store/SoftwareModel.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWebView;

// Makes the page calls with which the main window fills the page it shows.
// Every call is evaluated in the main frame of the main web view, and only
// while that frame shows a program page (PageTrust). Text that
// comes from pages, packages or the clipboard goes in as a script string
// literal; the list calls insert the JSON texts the stores made.
class PageScriptCaller
{
public:
    void setWebView(QWebView *view);
    QWebView *webView() const;

    void updateIgnoreNum(const QString &count) const;
    void canBeUpdatedNum(const QString &json) const;
    void initUninstallSoftwares(const QString &json) const;
    void searchSoftwares(const QString &keyword) const;
    void initUpdateSoftwares(const QString &json) const;
    void initIgnoreSoftwares(const QString &json) const;
    void updateButtunStatus(const QString &name, int code) const;
    // One "updateButtunStatus(name, code, method)" per record: installed 3,
    // installing 2, not recorded 1, uninstalling 5, updated 7, in this order.
    void updateButtonStatuses(const QList<SoftwareModel> &installed, const QList<SoftwareModel> &installing,
                              const QList<SoftwareModel> &uninstalling, const QList<SoftwareModel> &updated,
                              const QList<SoftwareModel> &notRecorded) const;
    // The buttons of the named packages, from the installed-software store:
    // the five lists above, a name without a record as not recorded.
    void showStoredStates(const QStringList &packageNames) const;

    // The text as a script string literal, quotes included, so that page
    // text can never end the literal early.
    static QString scriptString(const QString &text);
    // A JSON text as a script expression; anything that is not JSON becomes
    // the string of itself, so it can never run as script.
    static QString jsonArgument(const QString &json);

private:
    void call(const char *function, const QString &arguments) const;
    void evaluate(const QString &script) const;

    QWebView *m_webView = nullptr;
};
