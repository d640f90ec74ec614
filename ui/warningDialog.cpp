/*
 * The countdown in the OK button's text drives the dialog. A timer started in the constructor
 * calls set_continue_button() on every tick. That method reads the number between the brackets and
 * writes it back one smaller. Once the number reaches 1 or less, it stops the timer and clicks OK,
 * which closes the dialog. Cancel exits the application with status 0.
 */
#include "ui/warningDialog.h"
#include "ui_warningDialog.h"

#include "ui/DialogDragger.h"

#include <QApplication>
#include <QTimer>

warningDialog::warningDialog(QWidget *parent, int tickMs)
    : QDialog(parent)
    , m_form(new Ui::warningDialog)
    , m_countdown(new QTimer(this))
{
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    DialogDragger::install(this, DialogDragger::RefuseMaximise);
    connect(m_countdown, &QTimer::timeout, this, &warningDialog::set_continue_button);
    m_countdown->start(tickMs);
}

warningDialog::~warningDialog()
{
    delete m_form;
}

void warningDialog::setTaskCount(int count)
{
    // A count of zero or less leaves the label text from the form.
    if (count > 0)
        m_form->ShowLabel->setText(tr("软件中心有%1任务在进行,是否退出？").arg(count));
}

QString warningDialog::okText() const
{
    return m_form->OkButton->text();
}

QString warningDialog::shownText() const
{
    return m_form->ShowLabel->text();
}

bool warningDialog::isCountingDown() const
{
    return m_countdown && m_countdown->isActive();
}

void warningDialog::set_continue_button()
{
    const QString text = m_form->OkButton->text();
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.indexOf(QLatin1Char(')'), open + 1);
    // Text without a bracketed number, or a countdown that has already ended, is left alone.
    if (open < 0 || close < 0 || !m_countdown)
        return;
    // For example, "继续(3)" becomes "继续(2)"; from "继续(1)" the text becomes "继续(0)" and OK is
    // clicked.
    const int left = text.mid(open + 1, close - open - 1).toInt();
    m_form->OkButton->setText(tr("继续(%1)").arg(left - 1));
    if (left <= 1) {
        // Called from the timer's own signal: it goes once this returns.
        m_countdown->stop();
        m_countdown->deleteLater();
        // Cleared so that isCountingDown() and any later call see that the countdown has ended.
        m_countdown = nullptr;
        m_form->OkButton->click();
    }
}

void warningDialog::on_OkButton_clicked()
{
    close();
}

void warningDialog::on_CloseButton_clicked()
{
    close();
}

void warningDialog::on_cancleButton_clicked()
{
    QApplication::exit(0);
}
