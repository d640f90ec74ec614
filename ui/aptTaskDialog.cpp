#include "ui/aptTaskDialog.h"
#include "ui/DataFileAccessManager.h"
#include "ui_aptTaskDialog.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "ui/MainWindow.h"

#include <QPalette>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

aptTaskDialog::aptTaskDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::aptTaskDialog)
{
    m_form->setupUi(this);
    // Drawn inside the main window: no window of its own.
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
}

bool aptTaskDialog::hasPage() const
{
    return m_pagePrepared;
}

void aptTaskDialog::preparePage()
{
    if (m_pagePrepared)
        return;
    m_pagePrepared = true;
    QWebView *view = m_form->webView;
    DataFileAccessManager::install(view->page());
    QPalette palette = view->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    view->page()->setPalette(palette);
    view->setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &aptTaskDialog::addQTToJS);
    connect(view, &QWebView::loadFinished, this, &aptTaskDialog::pageLoaded);
    view->load(QUrl(QStringLiteral("about:blank")));
    view->load(QUrl::fromLocalFile(programDir() + QStringLiteral("/html/list_apttasks_small.html")));
}

void aptTaskDialog::showEvent(QShowEvent *event)
{
    preparePage();
    QDialog::showEvent(event);
}

void aptTaskDialog::runPageScript(const QString &script)
{
    preparePage();
    if (!m_pageLoaded) {
        m_pendingScripts << script;
        return;
    }
    m_form->webView->page()->mainFrame()->evaluateJavaScript(script);
}

void aptTaskDialog::pageLoaded()
{
    // The blank page loads first; the reports wait for the task page.
    if (m_form->webView->url().fileName() != QLatin1String("list_apttasks_small.html"))
        return;
    m_pageLoaded = true;
    const QStringList pending = m_pendingScripts;
    m_pendingScripts.clear();
    for (const QString &script : pending)
        m_form->webView->page()->mainFrame()->evaluateJavaScript(script);
}

aptTaskDialog::~aptTaskDialog()
{
    // The view goes after this object's own members and may still report
    // its load as it is torn down.
    if (m_pagePrepared) {
        disconnect(m_form->webView->page()->mainFrame(), nullptr, this, nullptr);
        disconnect(m_form->webView, nullptr, this, nullptr);
    }
    delete m_form;
}

QWebView *aptTaskDialog::webView() const
{
    return m_form->webView;
}

void aptTaskDialog::setJSCallQT(JSCallQT *pageObject)
{
    m_jsCallQT = pageObject;
    // The page may already be up: it gets the object now, later pages get it
    // when their script context is set up.
    if (m_pagePrepared)
        addQTToJS();
}

void aptTaskDialog::addQTToJS()
{
    // Like the main view: only the program's own pages get the object.
    QWebFrame *frame = m_form->webView->page()->mainFrame();
    if (m_jsCallQT && MainWindow::isTrustedPageUrl(frame->url()))
        frame->addToJavaScriptWindowObject(QStringLiteral("QT"), m_jsCallQT);
}
