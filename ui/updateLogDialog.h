#pragma once

#include <QDialog>

class QWebView;

namespace Ui {
class updateLogDialog;
}

// The change log of the program ("log.html") in a frameless window.
class updateLogDialog : public QDialog
{
    Q_OBJECT

public:
    explicit updateLogDialog(QWidget *parent = nullptr);
    ~updateLogDialog() override;

    QWebView *webView() const;
    // Loads "<program dir>/html/log.html".
    void loadLog();

public slots:
    void on_close_clicked();
    void on_closeButton_clicked();

private:
    Ui::updateLogDialog *m_form;
};
