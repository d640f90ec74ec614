#pragma once

#include "bridge/AccountSlots.h"
#include "tasks/ApplicationLauncher.h"
#include "tasks/TaskManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

class EngineTaskRequests;
class JSCallQT;
class OrbWindow;
class PageScriptCaller;
class QNetworkReply;
class QTCallJS;
class QWebView;
class ServerSession;

// The window object `Orb` of the program's own pages: the page contract
// besides `QT` (tests/bridge/page_contract.txt). It keeps the window's own
// task list, ignoring versions, the list pages, button states, launching,
// the account, the comment box's clipboard and the fly list requests.
// What only the window can do it asks through OrbWindow; what the window's
// duties and the sources show it announces through signals, which the
// program wires to whoever shows them.
class Orb final : public QObject, public AccountSlots
{
    Q_OBJECT

public:
    struct Parts {
        OrbWindow *window = nullptr;
        // The pages' `QT`, with the APT task engine behind it.
        JSCallQT *pageObject = nullptr;
        ServerSession *serverSession = nullptr;
        // Calls into the main view's page.
        PageScriptCaller *scripts = nullptr;
        // Task records and the clipboard into the pages.
        QTCallJS *pageCaller = nullptr;
        // The program directory as a file address, for geturls().
        QString appDirUrl;
    };

    explicit Orb(const Parts &parts, QObject *parent = nullptr);
    ~Orb() override;

    // A page can reach QObject's own slots too: a deleteLater() from the
    // page is ignored, so the object lives as long as its owner.
    bool event(QEvent *event) override;

    TaskManager &taskManager();
    // The text the comment menu copies or cuts.
    QString menuText() const;
    // The source list the status bar's box is filled from (showRepoInfor).
    void setSourceLister(std::function<QVariantList()> lister);
    // Waits until the applications that openApp and openSoftware looked up
    // have been started or refused.
    void waitForLaunches();
    QString userId() const;
    QString userName() const;
    // Logging out forgets the user id; the name stays until the next login.
    void forgetUserId();

signals:
    // ---- for the window's duties
    void progressReported(const QString &text, int status);
    void downloadReported(const QString &rate, const QString &speed);
    void upgradeCountReported(qint32 count);
    void upgradeCountStepped(bool ignored);
    void upgradeBadgeShown(bool shown);
    void terminalInstallReported(const QString &packageName);
    void terminalRemovalReported(const QString &packageName);
    void flightRequested(const QString &packageName, int x, int y);
    void animationTickDue();
    // ---- for the sources and the connection
    void statusReported(qint8 status);
    void networkReported(bool up);
    void mediumAdded(const QString &repo);
    void mediumRemoved();
    void repoUpdateReported();
    void sourceChosen(int index, int flag);

public slots:
    // ---- the window's task list
    void installSoftware(const QString &softwareId, const QString &packageName, const QString &version);
    void installSoftware(const QString &softwareId, const QString &packageName);
    void updateSoftware(const QString &softwareId, const QString &packageName);
    void uninstallSoftware(const QString &softwareId, const QString &packageName);
    void cancelTask(const QString &taskId);
    void getListTrigger();

    // ---- ignoring and the list pages
    void ignoreSoftwareVersion(qint64 softwareId, const QString &packageName, const QString &version);
    void ignoreSoftwareVersion(qint64 softwareId, const QString &packageName);
    void initUpdatePage();
    void initUninstallPage();
    void initIgnorePage();
    void canBeUpdatedNum();
    void updateIgnoreNum();

    // ---- package state
    void checkSoftwareStatus(const QVariantList &packageNames);
    bool get_processIs_running(const QString &str);
    bool getProcessIsRunning(const QString &pkgName);
    bool fetchOfflineStatus();
    QVariantList showRepoInfor();
    QString getDiskSerialNum();

    // ---- launching and links
    void openApp(const QString &cmd);
    void openSoftware(const QString &packageName);
    // True when the browser took the address: only http and https (with a
    // host) are handed on; any other address, mailto included, is refused.
    bool openURL(const QString &url);
    // Where feedback mail goes (the deployment's address).
    QString feedbackAddress();
    // The feedback mail, built here: to the deployment's address, with the
    // page's subject and body as their text only. True when the desktop's
    // mail program took it.
    bool sendFeedbackMail(const QString &subject, const QString &body);
    void loadURL(const QString &url);

    // ---- account
    void loginSuccess(const QString &userID, const QString &userName, const QString &accessToken,
                      const QString &reflashToken) override;
    QString getUserID() override;
    QString getUserName() override;
    QString geturls() override;

    // ---- the comment box's clipboard menu
    void popRightMenu(const QString &text);
    void commentPaste();
    void commentCopy();
    void commentCut();

    // ---- the window
    void hideAPTTask_dialog();
    void showAPTTask_window();
    void jsHideAptTaskDialog();
    void setMenutoSuoyou();
    void closeFeedback();

    // ---- the window's duties, announced
    void putSoftInfToList(const QString &packageName, int x, int y);
    void detonateAnimation();
    void changeProgress(QString value, int status);
    void downloadProgress(QString rate, QString speed);
    void updateCountShow(qint32 count);
    void updateCountShowButtonShow();
    void updateCountShowButtonHide();
    void changedUpgradeSoftwaresNumber(bool bIgnored);
    void terminalInstallPkgSlot(QString pkgName);
    void terminalRemovePkgSlot(QString pkgName);

    // ---- network, sources and the publishing server
    void changeStatus(qint8 status);
    void isConnectedNetwork();
    void disConnectedNetwork();
    void repoDeviceAdded(const QString &repo);
    void repoDeviceRemoved();
    void updateRepo();
    void changeSource(int index, int flag);
    void changeSource(int index);
    void changeSource();
    void connectServer();
    void offlineCommentReplyFinished(QNetworkReply *reply);
    void finished_software(QNetworkReply *reply);

private:
    QWebView *menuPage() const;

    OrbWindow *m_window;
    JSCallQT *m_pageObject;
    ServerSession *m_serverSession;
    PageScriptCaller *m_scripts;
    QTCallJS *m_pageCaller;
    QString m_appDirUrl;
    TaskManager m_taskManager;
    EngineTaskRequests *m_taskRequests = nullptr;
    // Looks up and starts the applications pages open, one at a time.
    ApplicationLauncher m_launcher;
    std::function<QVariantList()> m_sourceLister;
    QString m_userId;
    QString m_userName;
    QString m_menuText;
    // The page whose comment menu is open; its entries act on it.
    QPointer<QWebView> m_menuView;
};
