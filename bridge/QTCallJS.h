#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class APTTaskManager;
class RepairState;
class QWebView;
struct ISoftwareModel;

// The program's calls into the pages, and the task engine's notifications
// for the main window. Holds the main window's web view and the small task
// window's web view without owning them; a call reaches a view only while
// it shows a program page (PageTrust). It follows the task engine's own
// signals and turns them into page calls and into its signals, which the
// main window shows.
class QTCallJS : public QObject
{
    Q_OBJECT

public:
    explicit QTCallJS(QWebView *mainView = nullptr, QWebView *taskView = nullptr,
                      QObject *parent = nullptr);

    void setWebViews(QWebView *mainView, QWebView *taskView);
    QWebView *mainView() const;
    QWebView *taskView() const;
    // Runs the scripts meant for the small task window when that window
    // makes its page only on demand; without a runner they are evaluated in
    // the task view directly.
    void setTaskScriptRunner(std::function<void(const QString &)> runner);
    // Passes the engine's notifications on: task records to the pages,
    // progress, rates, counts and window requests as this object's signals.
    void follow(APTTaskManager *engine);
    // Tells the pages (both views) every change of the package system's
    // repair state: "repairStateChanged(<json>)".
    void followRepair(RepairState *repair);

    // "receiveAllMSGsFromQT(<json>)" in the main view, then in the small task
    // window's view (also while that window is hidden). The JSON text is
    // inserted as a script expression.
    void receiveAllMSGsFromQT(const QString &json) const;
    // "_checkSoftwareStatus()" in the main view.
    void checkSoftwareStatus() const;
    // "clipboardPaste(\"<text>\")" in the main view, or in the view given
    // (the page whose comment menu it was); the page function receives the
    // text itself, whatever quotes or backslashes it holds.
    void clipboardPaste(const QString &text) const;
    void clipboardPaste(const QString &text, QWebView *view) const;
    // "clipboardCut()" in the main view, or in the view given.
    void clipboardCut() const;
    void clipboardCut(QWebView *view) const;
    // "listUpgradeSoftwares()" in the main view.
    void listUpgradeSoftwares() const;

    // A JSON text made safe to stand as a script expression.
    static QString scriptExpression(const QString &json);

signals:
    void updateprogress(QString text, int status);
    void upgradeCountShow(qint32 count);
    void hideAPTTask_small();
    void showAPTTask_page();
    void changeStatus(qint8 status);
    void downloadProgress(QString rate, QString speed);

private:
    void showTaskRecord(const ISoftwareModel &record) const;
    void showRepairState() const;
    void announceLocalSource();
    static void evaluate(QWebView *view, const QString &script);

    QPointer<QWebView> m_mainView;
    QPointer<QWebView> m_taskView;
    QPointer<RepairState> m_repair;
    std::function<void(const QString &)> m_taskScriptRunner;
};
