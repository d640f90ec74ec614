#pragma once

#include <QDialog>
#include <QPointer>

class JSCallQT;
class QWebView;

namespace Ui {
class FeedbackDialog;
}

// The feedback form: a frameless child of the main window with a web view
// ("feedback.html", loaded by the window each time it opens) whose page
// reaches the pages' `Orb` (bridge/Orb) and the page object as QT.
class FeedbackDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FeedbackDialog(QWidget *parent = nullptr);
    ~FeedbackDialog() override;

    QWebView *webView() const;
    // Not owned; inserted as QT with every new script context.
    void setJSCallQT(JSCallQT *pageObject);
    // Not owned; inserted as Orb with every new script context.
    void setOrb(QObject *orb);

public slots:
    void on_close_clicked();

private slots:
    void addOrbToJS();

private:
    Ui::FeedbackDialog *m_form;
    QPointer<JSCallQT> m_jsCallQT;
    QPointer<QObject> m_orb;
};
