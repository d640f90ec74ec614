#pragma once

#include <QDialog>

namespace Ui {
class ErrorDialog;
}

// Tells the user that the package system has unmet dependencies and how to
// repair them from a terminal.
class ErrorDialog : public QDialog
{
    Q_OBJECT

public:
    static const char *const kSentence;

    explicit ErrorDialog(QWidget *parent = nullptr);
    ~ErrorDialog() override;

    QString shownText() const;

public slots:
    void on_close_clicked();
    void on_closeButton_clicked();

private:
    Ui::ErrorDialog *m_form;
};
