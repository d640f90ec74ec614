#pragma once

#include <QString>

class QWebView;

// Makes the page calls with which the main window fills the page it shows.
// Every call is evaluated in the main frame of the main web view.
class PageScriptCaller
{
public:
    void setWebView(QWebView *view);
    QWebView *webView() const;

    void searchSoftwares(const QString &keyword) const;

    // The text as a script string literal, quotes included, so that page
    // text can never end the literal early.
    static QString scriptString(const QString &text);

private:
    void evaluate(const QString &script) const;

    QWebView *m_webView = nullptr;
};
