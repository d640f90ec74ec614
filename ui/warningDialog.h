#pragma once

#include <QDialog>

class QTimer;

namespace Ui {
class warningDialog;
}

// Asked when the window closes while package tasks run: "退出" ends the
// program, "继续" (chosen by itself when the countdown on it runs out) lets
// it run on in the tray. Deletes itself on close.
class warningDialog : public QDialog
{
    Q_OBJECT

public:
    static const int kTickMs = 1000;

    // tickMs: the countdown step; tests shorten it.
    explicit warningDialog(QWidget *parent = nullptr, int tickMs = kTickMs);
    ~warningDialog() override;

    void setTaskCount(int count);
    QString okText() const;
    QString shownText() const;
    bool isCountingDown() const;

public slots:
    void on_OkButton_clicked();
    void on_CloseButton_clicked();
    void on_cancleButton_clicked();
    // One step of the countdown on "继续(n)".
    void set_continue_button();

private:
    Ui::warningDialog *m_form;
    QTimer *m_countdown;
};
