/*
 * Shows the change log page in a frameless, draggable window that deletes itself on close. The
 * data-file access manager is put on the page at construction, before any load. loadLog() then
 * builds the file URL under the program directory and adds the interface language as a query.
 */
#include "ui/updateLogDialog.h"
#include "ui/DataFileAccessManager.h"
#include "ui_updateLogDialog.h"

#include "base/UiLanguage.h"
#include "base/Globals.h"
#include "ui/DialogDragger.h"

#include <QUrl>
#include <QWebView>

updateLogDialog::updateLogDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::updateLogDialog)
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    DialogDragger::install(this);
    DataFileAccessManager::install(m_form->webView->page());
}

updateLogDialog::~updateLogDialog()
{
    delete m_form;
}

QWebView *updateLogDialog::webView() const
{
    return m_form->webView;
}

void updateLogDialog::loadLog()
{
    // This view has no page object: the language comes in the address.
    QUrl page = QUrl::fromLocalFile(programDir() + QStringLiteral("/html/log.html"));
    page.setQuery(QStringLiteral("lang=") + UiLanguage::code());
    m_form->webView->load(page);
}

void updateLogDialog::on_close_clicked()
{
    // Both close controls only close; WA_DeleteOnClose then deletes the dialog.
    close();
}

void updateLogDialog::on_closeButton_clicked()
{
    close();
}
