#include "ui/updateLogDialog.h"
#include "ui/DataFileAccessManager.h"
#include "ui_updateLogDialog.h"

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
    m_form->webView->load(QUrl::fromLocalFile(programDir() + QStringLiteral("/html/log.html")));
}

void updateLogDialog::on_close_clicked()
{
    close();
}

void updateLogDialog::on_closeButton_clicked()
{
    close();
}
