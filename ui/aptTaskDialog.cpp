#include "ui/aptTaskDialog.h"
#include "ui/DataFileAccessManager.h"
#include "ui_aptTaskDialog.h"

#include "app/Globals.h"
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
    QWebView *view = m_form->webView;
    DataFileAccessManager::install(view->page());
    QPalette palette = view->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    view->page()->setPalette(palette);
    view->setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &aptTaskDialog::addQTToJS);
    view->load(QUrl(QStringLiteral("about:blank")));
    view->load(QUrl::fromLocalFile(programDir() + QStringLiteral("/html/list_apttasks_small.html")));
}

aptTaskDialog::~aptTaskDialog()
{
    disconnect(m_form->webView->page()->mainFrame(), nullptr, this, nullptr);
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
    addQTToJS();
}

void aptTaskDialog::addQTToJS()
{
    // Like the main view: only the program's own pages get the object.
    QWebFrame *frame = m_form->webView->page()->mainFrame();
    if (m_jsCallQT && MainWindow::isTrustedPageUrl(frame->url()))
        frame->addToJavaScriptWindowObject(QStringLiteral("QT"), m_jsCallQT);
}
