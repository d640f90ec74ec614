#pragma once

#include <QDialog>
#include <QPointer>

class JSCallQT;
class QWebView;

namespace Ui {
class aptTaskDialog;
}

// The small task window: a frameless child of the main window, placed by it
// in its bottom-right corner, showing "list_apttasks_small.html" with the
// page object as its window object QT.
class aptTaskDialog : public QDialog
{
    Q_OBJECT

public:
    explicit aptTaskDialog(QWidget *parent = nullptr);
    ~aptTaskDialog() override;

    QWebView *webView() const;
    // The page object inserted as QT on every script-context reset of the
    // page; not owned.
    void setJSCallQT(JSCallQT *pageObject);

private slots:
    void addQTToJS();

private:
    Ui::aptTaskDialog *m_form;
    QPointer<JSCallQT> m_jsCallQT;
};
