#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class JSCallQT;
class QWebView;

namespace Ui {
class aptTaskDialog;
}

// The small task window: a frameless child of the main window, placed by it
// in its bottom-right corner, showing "list_apttasks_small.html" with the
// page object as its window object QT.
//
// The page (a second script engine context and document, a few megabytes)
// is made when the window is first shown or when the first task report
// arrives for it, whichever comes first; most sessions browse without
// either. Reports that arrive while the page loads are run once it has
// loaded, after the page has read the task list itself.
class aptTaskDialog : public QDialog
{
    Q_OBJECT

public:
    explicit aptTaskDialog(QWidget *parent = nullptr);
    ~aptTaskDialog() override;

    QWebView *webView() const;
    // The page object inserted as QT on every script-context reset of the
    // page; not owned.
    void setJSCallQT(JSCallQT *pageObject);

    bool hasPage() const;
    // Makes the page and starts loading it, once.
    void preparePage();
    // Runs a script of the program in the page: at once when the page has
    // loaded, else when it has (the page is made first if need be).
    void runPageScript(const QString &script);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void addQTToJS();
    void pageLoaded();

private:
    Ui::aptTaskDialog *m_form;
    QPointer<JSCallQT> m_jsCallQT;
    bool m_pagePrepared = false;
    bool m_pageLoaded = false;
    QStringList m_pendingScripts;
};
