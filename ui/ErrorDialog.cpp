/*
 * Builds a frameless, always-on-top tool dialog that deletes itself when closed and shows
 * kSentence, translated, in one 12pt HTML paragraph. Two buttons close it through slots that Qt
 * auto-connects by object name, and shownText reads the text back as plain text.
 */
#include "ui/ErrorDialog.h"
#include "ui_ErrorDialog.h"

#include "ui/DialogDragger.h"

const char *const ErrorDialog::kSentence
    = QT_TR_NOOP("软件中心在安装软件时发现软件包未满足依赖关系，您可能需要在终端上运行“sudo apt-get -f install”来纠正下列错误;");

ErrorDialog::ErrorDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::ErrorDialog)
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    DialogDragger::install(this, DialogDragger::RefuseMaximise);
    // QT_TR_NOOP only marks the sentence for translation, so tr translates it here at run time.
    // The escape makes markup characters in a translation show as text.
    m_form->textBrowser->setHtml(QStringLiteral("<html><body><p style=\"font-size:12pt;\">%1</p></body></html>")
                                     .arg(tr(kSentence).toHtmlEscaped()));
}

ErrorDialog::~ErrorDialog()
{
    // WA_DeleteOnClose makes closing run this destructor, so the form goes with the dialog.
    delete m_form;
}

QString ErrorDialog::shownText() const
{
    return m_form->textBrowser->toPlainText();
}

void ErrorDialog::on_close_clicked()
{
    close();
}

void ErrorDialog::on_closeButton_clicked()
{
    close();
}
