/*
 * Hosts the feedback form's web view in a frameless dialog that a drag moves and that is shown
 * normal again after a maximise. Each time the main frame clears its script window object,
 * addOrbToJS puts the Orb and the page object back, but only on pages that
 * MainWindow::isTrustedPageUrl accepts. Both objects are held through QPointer, so one destroyed
 * elsewhere is skipped. A setter's value is first used at the next script context, not the current
 * one.
 */
#include "ui/FeedbackDialog.h"
#include "ui/DataFileAccessManager.h"
#include "ui_FeedbackDialog.h"

#include "bridge/JSCallQT.h"
#include "ui/MainWindow.h"
#include "ui/DialogDragger.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

FeedbackDialog::FeedbackDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::FeedbackDialog)
{
    m_form->setupUi(this);
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    DialogDragger::install(this, DialogDragger::RefuseMaximise);
    DataFileAccessManager::install(m_form->webView->page());
    QWebSettings *settings = m_form->webView->settings();
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    connect(m_form->webView->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &FeedbackDialog::addOrbToJS);
}

FeedbackDialog::~FeedbackDialog()
{
    // The web view is a child widget and is destroyed after this body runs. A frame that clears
    // its window object during that teardown would otherwise call addOrbToJS on the deleted form.
    disconnect(m_form->webView->page()->mainFrame(), nullptr, this, nullptr);
    delete m_form;
}

QWebView *FeedbackDialog::webView() const
{
    return m_form->webView;
}

void FeedbackDialog::setJSCallQT(JSCallQT *pageObject)
{
    m_jsCallQT = pageObject;
}

void FeedbackDialog::setOrb(QObject *orb)
{
    m_orb = orb;
}

void FeedbackDialog::on_close_clicked()
{
    close();
}

void FeedbackDialog::addOrbToJS()
{
    QWebFrame *frame = m_form->webView->page()->mainFrame();
    // Like the main view: a page the form links to elsewhere is a plain
    // web page without the program's objects.
    if (!MainWindow::isTrustedPageUrl(frame->url()))
        return;
    // Null when never set or already destroyed; the other object is still inserted.
    if (m_orb)
        frame->addToJavaScriptWindowObject(QStringLiteral("Orb"), m_orb);
    if (m_jsCallQT)
        frame->addToJavaScriptWindowObject(QStringLiteral("QT"), m_jsCallQT);
}
