#pragma once

#include "bridge/OrbWindow.h"
#include "bridge/PageScriptCaller.h"
#include "repo/ConnectionState.h"
#include "tasks/UpgradeCounter.h"
#include "ui/TitleBarLayout.h"
#include "ui/WindowServices.h"

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

class aboutDialog;
class aptTaskDialog;
class FeedbackDialog;
class FirstPaintGate;
class InstalledStateWatch;
class PeriodicCheck;
class QComboBox;
class QTimer;
class TerminalPkgActionMonitor;
class warningDialog;
class AppDataUpgrade;
class AptSourceDeviceManage;
class CommentUploader;
class EngineTaskRequests;
class JSCallQT;
class NetworkCheck;
class Orb;
class QMyEdit;
class ServerSession;
class QNetworkReply;
class QTCallJS;
class QWebFrame;
class RepoSourceBox;
class RepoSwitch;
class ServerPageObject;
class QLabel;
class QPushButton;
class QWebView;

namespace Ui {
class MainWindow;
}

// The program's one top-level window: its own header bar (navigation,
// keyword box, login widgets, window buttons), the web view that shows the
// local pages, and a status bar with the connection state and task button.
// The pages' `Orb` is a separate object (bridge/Orb); it asks the window
// for what only the window can do through OrbWindow.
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

    // One entry of the fly-to-task animation.
    struct FlyEntry {
        int x;
        int y;
        QString packageName;
    };
    QList<FlyEntry> flyList() const;

    // Whether a page at this address may see the program's full window
    // objects: the program's own pages under html/ only (PageTrust).
    static bool isTrustedPageUrl(const QUrl &url);
    // A tooltip that shows `text` as it is: text from a server or a
    // catalogue is never taken as markup.
    static QString plainToolTip(const QString &text);
    QSize normalSize() const;

    // ---- background duties: status line, counters, tray, checks, dialogs
    bool hasUpgrades() const;
    aptTaskDialog *smallTaskWindow() const;
    FeedbackDialog *feedbackDialog() const;
    TerminalPkgActionMonitor *terminalMonitor() const;
    PeriodicCheck *periodicCheck() const;
    FirstPaintGate *firstPaintGate() const;
    // The installed-state watch's result: upgrade counter, tray icon and
    // the self-update offer.
    void applyCheckResult(int upgradable, bool selfUpdate, const QString &selfUpdateVersion);
    // ---- network and repository sources ----
    RepoSourceBox *sourceBox() const;
    // The conversation with the publishing server: reports and comments.
    ServerSession *serverSession() const;
    CommentUploader *commentUploader() const;
    NetworkCheck *networkCheck() const;
    AppDataUpgrade *appDataUpgrade() const;
    AptSourceDeviceManage *mediaWatcher() const;

signals:
    void stop();
    void s_changeIcon(bool update);
    void updateCountButtonShow();
    void updateCountButtonHide();
    void sendSoftInf();
    void checkAutoUpdate();
    void uploadOfflineComment();

    // ---- network and repository sources ----
    // The package lists must be refreshed (the page object's update).
    void packageListUpdateDue();

public slots:
    void changeStatus(qint8 status);
    void updateCountShowButtonShow();
    void updateCountShowButtonHide();
    void hideAPTTask_dialog();

    // ---- background duties
    // What the progress line (tasks/ProgressLine) says.
    void showProgressLine(const QString &shown, const QString &whole, bool visible);
    void showTaskButtonText(const QString &text);
    // A click on the tray icon: hides a visible window; shows a hidden one
    // and, while upgrades exist, opens the upgrade list.
    void toggleFromTray();
    void userSettingTrayClicked();
    void updateCountShow(qint32 count);
    void changedUpgradeSoftwaresNumber(bool bIgnored);
    void terminalInstallPkgSlot(QString pkgName);
    void terminalRemovePkgSlot(QString pkgName);
    void detonateAnimation();

    // ---- network and repository sources ----
    void isConnectedNetwork();
    void disConnectedNetwork();
    void repoDeviceAdded(const QString &repo);
    void repoDeviceRemoved();
    void updateRepo();
    void changeSource(int index, int flag);
    void changeSource(int index);
    void changeSource();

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

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    bool on_close_clicked();
    void on_small_clicked();
    void on_suoyou_clicked();
    void on_shengji_clicked();
    void on_xiezai_clicked();
    void addOrbToJs();
    void addQTToJS();
    void loadFinished(bool ok);
    void on_keyword_returnPressed();
    void on_denglu_clicked();
    void on_zhuce_clicked();
    void on_huanying_clicked();
    void on_tuichu_clicked();
    void on_max_clicked();
    void aptTask_dialog_clicked();
    void webview_progress(int progress);
    void urlChanged(const QUrl &url);

    // ---- background duties
    void timerDone();
    void autoUpdate();
    void feedback_clicked();
    void openAboutDialog();
    // The about dialog's update when no updater program is installed.
    void upgradeOwnPackage(const QString &version);
    void openUpdateLog();
    void showBrokenDependencies();

private:
    void setupWebView();
    void buildStatusBar();
    void loadStyleSheet();
    void connectSignals();
    void createPageCaller();
    void navigateTo(const QString &buttonName, const QString &page);
    void selectNavigation(const QString &selectedButton);
    void deselectNavigation();
    void loadLocalPage(const QString &page);
    static bool isNoticePage(const QUrl &url);
    void loadServerPage(const QString &path);
    void showLoggedIn(bool loggedIn);
    void centreOnScreen();
    void createTitleBarLayout();
    void watchDesktopWidth();
    void adaptToDesktopWidth();
    void placeSmallTaskWindow();
    void updateMaxButtonState();
    int taskCount() const;
    void createOrb();
    void followOrb();
    void createTaskList();
    void showTaskCount(int count);
    void showConnectionStatus(qint8 status);
    void showNoSourceHint(qint8 status);
    void createCommentMenu();

    // ---- background duties
    void startBackgroundDuties();
    void createFeedbackDialog();
    void stopBackgroundDuties();
    void createSmallWindows();
    void showUpgradeCount();
    // The last check's count, shown from the start and kept after changes.
    static QString upgradeCountFile();
    void showRememberedUpgradeCount();
    void rememberUpgradeCount();
    void reloadPageSoon();
    QString flyingIconStyle(const QString &packageName) const;
    void fly(const FlyEntry &flight);
    // ---- network and repository sources ----
    void createSourceBox();
    void requestPackageListUpdate();

    Ui::MainWindow *m_form;
    // Built, started and stopped by the program; never deleted here.
    const WindowServices m_services;
    PageScriptCaller m_pageScriptCaller;
    QString m_keyword;
    bool m_isEmitOnKeyword = true;
    QString m_styleSheet;
    QPoint m_dragOffset;
    QPoint m_moveOffset;
    bool m_dragging = false;
    int m_loadProgress = 0;
    int m_normalWidth = 919;
    int m_normalHeight = 660;
    int m_lastDesktopWidth = 0;
    TitleBarLayout m_titleBar;
    aptTaskDialog *m_smallTaskWindow = nullptr;
    QTCallJS *m_pageCaller = nullptr;
    // The `Orb` of the publishing server's pages.
    ServerPageObject *m_serverPageObject = nullptr;
    Orb *m_orb = nullptr;
    ConnectionState m_connection;
    QMyEdit *m_commentEdit = nullptr;
    QList<FlyEntry> m_flyList;
    QPushButton *m_taskCountButton = nullptr;

    QLabel *m_progressLabel = nullptr;
    QPushButton *m_statusImage = nullptr;
    QLabel *m_statusLabel = nullptr;
    QComboBox *m_softsourceBox = nullptr;
    QPushButton *m_aptTaskButton = nullptr;

    // ---- background duties
    UpgradeCounter m_upgrades;
    QTimer *m_animationTimer = nullptr;
    FirstPaintGate *m_firstPaintGate = nullptr;
    FeedbackDialog *m_feedbackDialog = nullptr;
    QPointer<aboutDialog> m_aboutDialog;
    QPointer<warningDialog> m_warningDialog;
    // The self-update found by the last periodic check, for autoUpdate().
    bool m_selfUpdateAvailable = false;
    QString m_selfUpdateVersion;
    bool m_reloadPending = false;
    // ---- network and repository sources ----
    RepoSourceBox *m_sourceBox = nullptr;
};
