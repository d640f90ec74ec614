#pragma once

#include "bridge/OrbWindow.h"
#include "bridge/PageScriptCaller.h"
#include "ui/WindowServices.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>

class aptTaskDialog;
class AppDataUpgrade;
class AptSourceDeviceManage;
class CommentUploader;
class FeedbackDialog;
class FirstPaintGate;
class JSCallQT;
class KeywordBox;
class LoginBar;
class NetworkCheck;
class Orb;
class PageObjects;
class PeriodicCheck;
class QComboBox;
class QPopButton;
class QTCallJS;
class QWebView;
class ServerSession;
class SmallWindows;
class StatusDisplay;
class TerminalPkgActionMonitor;
class warningDialog;
class WindowGeometry;

namespace Ui {
class MainWindow;
}

// The program's one top-level window: its own header bar (navigation,
// keyword box, login widgets, window buttons), the web view that shows the
// local pages, and a status bar with the connection state and task button.
// The pages' `Orb` is a separate object (bridge/Orb); it asks the window
// for what only the window can do through OrbWindow. The background duties
// and the sources are objects of their own (app/ProgramServices builds and
// wires them); the window shows what they say. Its parts (ui/WindowGeometry,
// ui/StatusDisplay, ui/LoginBar, ui/KeywordBox, ui/SmallWindows) each keep
// one piece of the widget work; the window composes them and navigates.
class MainWindow : public QMainWindow, public OrbWindow
{
    Q_OBJECT

public:
    // The services are built, started and torn down by the program; the
    // window only shows them and forwards the pages' requests to them.
    explicit MainWindow(const WindowServices &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Keyword handed over at start-up or by the desktop search signal; it is
    // searched once the next page has loaded while the flag is raised.
    void setPendingKeyword(const QString &keyword);
    QString pendingKeyword() const;
    void setEmitOnKeyword(bool on);
    bool emitOnKeyword() const;

    // Desktop search entry: raises the window, stores the keyword and loads
    // the home page, where the search then runs.
    void searchFromDesktop(const QString &keyword);

    QWebView *webView() const;
    QTCallJS *pageCaller() const;
    JSCallQT *pageObject() const;
    // The pages' `Orb`, the page contract beside `QT`.
    Orb *orb() const;

    // Whether a page at this address may see the program's full window
    // objects: the program's own pages under html/ only (PageTrust).
    static bool isTrustedPageUrl(const QUrl &url);
    // A tooltip that shows `text` as it is: text from a server or a
    // catalogue is never taken as markup.
    static QString plainToolTip(const QString &text);
    QSize normalSize() const;

    // The widgets the duties and the sources are shown on.
    StatusDisplay *statusDisplay() const;
    QComboBox *sourceCombo() const;
    QPopButton *menuButton() const;
    aptTaskDialog *smallTaskWindow() const;
    FeedbackDialog *feedbackDialog() const;
    FirstPaintGate *firstPaintGate() const;

    // The services the window is built on.
    ServerSession *serverSession() const;
    CommentUploader *commentUploader() const;
    NetworkCheck *networkCheck() const;
    AppDataUpgrade *appDataUpgrade() const;
    AptSourceDeviceManage *mediaWatcher() const;
    TerminalPkgActionMonitor *terminalMonitor() const;
    PeriodicCheck *periodicCheck() const;

signals:
    void uploadOfflineComment();
    // The window came back from the tray (toggleFromTray).
    void shownFromTray();

public slots:
    void hideAPTTask_dialog();
    // The menu entries "suoyou" and "shengji".
    void loadHomePage();
    void showUpgradeList();

    // ---- what the duties and the sources say (the rest goes to the
    // status display, statusDisplay())
    void updateCountShowButtonShow();
    // The connection state (repo/SourceConnection): icon and label; offline
    // with nothing on screen, the home page that says why it is empty.
    void showConnectionStatus(qint8 status);
    // A click on the tray icon: hides a visible window; shows a hidden one
    // (the badge then decides whether the upgrade list opens).
    void toggleFromTray();

protected:
    // ---- what the pages' `Orb` asks of the window (OrbWindow)
    void showHomePage() override;
    void showRemovalPage() override;
    void loadPageAddress(const QUrl &address) override;
    void markHomeEntry() override;
    void hideSmallTaskWindow() override;
    void closeFeedbackDialog() override;
    void showLoggedIn(const QString &userName) override;
    void popCommentMenu() override;
    QWebView *commentMenuPage() const override;

    void closeEvent(QCloseEvent *event) override;

private slots:
    bool on_close_clicked();
    void on_small_clicked();
    void on_suoyou_clicked();
    void on_shengji_clicked();
    void on_xiezai_clicked();
    void loadFinished(bool ok);
    void on_keyword_returnPressed();
    void on_denglu_clicked();
    void on_zhuce_clicked();
    void on_huanying_clicked();
    void on_tuichu_clicked();
    void urlChanged(const QUrl &url);

private:
    void setupWebView();
    void loadStyleSheet();
    void connectSignals();
    void createPageCaller();
    void navigateTo(const QString &buttonName, const QString &page);
    void selectNavigation(const QString &selectedButton);
    void deselectNavigation();
    void loadLocalPage(const QString &page);
    static bool isNoticePage(const QUrl &url);
    void loadServerPage(const QString &path);
    int taskCount() const;
    void createOrb();
    void createTaskList();
    void showNoSourceHint(qint8 status);
    void createSmallWindows();

    Ui::MainWindow *m_form;
    // Built, started and stopped by the program; never deleted here.
    const WindowServices m_services;
    PageScriptCaller m_pageScriptCaller;
    QString m_styleSheet;
    // The window's parts: all children of the window.
    WindowGeometry *m_geometry = nullptr;
    LoginBar *m_loginBar = nullptr;
    StatusDisplay *m_statusDisplay = nullptr;
    KeywordBox *m_keywordBox = nullptr;
    SmallWindows *m_smallWindows = nullptr;
    QTCallJS *m_pageCaller = nullptr;
    // The pages' `Orb` and `QT`, put into the main view's pages.
    PageObjects *m_pageObjects = nullptr;
    FirstPaintGate *m_firstPaintGate = nullptr;
    QPointer<warningDialog> m_warningDialog;
};
