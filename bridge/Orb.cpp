/*
 * Connects the pages' `Orb` calls to the parts of the program that carry them out. The constructor
 * links the APT engine behind the page object (`QT`) to the window's own TaskManager through an
 * EngineTaskRequests adapter, which Orb owns. Page calls are answered from a fresh SoftwareDao,
 * the server session, the launcher or OrbWindow, and the window's duties go out only as signals.
 * Orb keeps the login's id and name, the comment menu's text and its page between calls. The
 * destructor must wait for pending launches and detach the requests from the task manager before
 * deleting the adapter.
 */
#include "bridge/Orb.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "base/HelperClient.h"
#include "bridge/BridgeLog.h"
#include "bridge/EngineTaskRequests.h"
#include "bridge/JSCallQT.h"
#include "bridge/OrbWindow.h"
#include "bridge/PageScriptCaller.h"
#include "bridge/PageTrust.h"
#include "bridge/QTCallJS.h"
#include "net/ServerSession.h"
#include "store/SoftwareDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/RunningProcesses.h"
#include "bridge/DesktopMailHandler.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QProcess>
#include <QUrl>
#include <QWebView>

namespace {

// The flag of a source the user chose (the source box's UserOrNetwork).
const int kUserSourceChoice = 0;

}

Orb::Orb(const Parts &parts, QObject *parent)
    : QObject(parent)
    , m_window(parts.window)
    , m_pageObject(parts.pageObject)
    , m_serverSession(parts.serverSession)
    , m_scripts(parts.scripts)
    , m_pageCaller(parts.pageCaller)
    , m_appDirUrl(parts.appDirUrl)
{
    // Hands the page caller to the page object so the engine's task records can be pushed into the
    // pages.
    m_pageObject->setQTCallJS(m_pageCaller);
    // Every engine task change is forwarded to the window's task list, so both lists follow the
    // same engine.
    connect(m_pageObject->taskManager(), &APTTaskManager::taskChanged, &m_taskManager,
            &TaskManager::taskRecordChanged);
    // Built over the page object so the window's task list reaches the same APT engine; deleted in
    // the destructor.
    m_taskRequests = new EngineTaskRequests(m_pageObject);
    m_taskManager.setRequests(m_taskRequests);
}

Orb::~Orb()
{
    // Pending launches are finished first, while the launcher and the other members still exist.
    m_launcher.waitForLaunches();
    // The task manager is detached before the adapter is deleted, so it never holds a dangling
    // requests pointer.
    m_taskManager.setRequests(nullptr);
    delete m_taskRequests;
}

bool Orb::event(QEvent *event)
{
    // Returning true marks the event as handled and skips QObject::event, which is where the
    // deferred deletion would happen.
    if (event->type() == QEvent::DeferredDelete)
        return true;
    return QObject::event(event);
}

TaskManager &Orb::taskManager()
{
    return m_taskManager;
}

QString Orb::menuText() const
{
    return m_menuText;
}

void Orb::setSourceLister(std::function<QVariantList()> lister)
{
    m_sourceLister = std::move(lister);
}

void Orb::waitForLaunches()
{
    m_launcher.waitForLaunches();
}

QString Orb::userId() const
{
    return m_userId;
}

QString Orb::userName() const
{
    return m_userName;
}

void Orb::forgetUserId()
{
    m_userId.clear();
}

// ---- the window's task list ------------------------------------------------

void Orb::installSoftware(const QString &softwareId, const QString &packageName, const QString &version)
{
    // The task is queued first and then reported to the publishing server; only installs are
    // reported, not updates or removals.
    m_taskManager.installTask(softwareId, packageName, version);
    m_serverSession->reportSoftwareAction(softwareId, QStringLiteral("install"));
}

void Orb::installSoftware(const QString &softwareId, const QString &packageName)
{
    // An empty version is passed on to the three-argument install.
    installSoftware(softwareId, packageName, QString());
}

void Orb::updateSoftware(const QString &softwareId, const QString &packageName)
{
    m_taskManager.updateTask(softwareId, packageName);
}

void Orb::uninstallSoftware(const QString &softwareId, const QString &packageName)
{
    m_taskManager.removeTask(softwareId, packageName);
}

void Orb::cancelTask(const QString &taskId)
{
    m_taskManager.cancelTask(taskId);
}

void Orb::getListTrigger()
{
    m_taskManager.sendTaskList();
}

// ---- ignoring and the list pages ---------------------------------------------

void Orb::ignoreSoftwareVersion(qint64 softwareId, const QString &packageName, const QString &version)
{
    // The ignore is keyed by software id alone: the flag is set to 1 with the given version, which
    // may be empty.
    Q_UNUSED(packageName)
    SoftwareDao().setIgnoredBySoftwareId(softwareId, 1, version);
    // Refreshes the page's ignore count so it matches the table at once.
    updateIgnoreNum();
}

void Orb::ignoreSoftwareVersion(qint64 softwareId, const QString &packageName)
{
    ignoreSoftwareVersion(softwareId, packageName, QString());
}

void Orb::initUpdatePage()
{
    // Each list page receives one JSON text from the DAO through a page function of its own.
    m_scripts->initUpdateSoftwares(SoftwareDao().upgradableJson());
}

void Orb::initUninstallPage()
{
    m_scripts->initUninstallSoftwares(SoftwareDao().installedJson());
}

void Orb::initIgnorePage()
{
    m_scripts->initIgnoreSoftwares(SoftwareDao().ignoredJson());
}

void Orb::canBeUpdatedNum()
{
    m_scripts->canBeUpdatedNum(SoftwareDao().upgradableJson());
}

void Orb::updateIgnoreNum()
{
    // The count is sent as text, e.g. three ignored entries become "3".
    m_scripts->updateIgnoreNum(QString::number(SoftwareDao().listIgnored().size()));
}

// ---- package state -----------------------------------------------------------

void Orb::checkSoftwareStatus(const QVariantList &packageNames)
{
    // An empty list returns without calling into the page.
    if (packageNames.isEmpty())
        return;
    QStringList names;
    for (const QVariant &name : packageNames)
        names << name.toString();
    m_scripts->showStoredStates(names);
}

bool Orb::get_processIs_running(const QString &str)
{
    return RunningProcesses::isRunning(str);
}

bool Orb::getProcessIsRunning(const QString &pkgName)
{
    // The check uses the command recorded for the package in the catalogue.
    return RunningProcesses::isPackageRunning(pkgName, SoftwareDao().findByPackageName(pkgName).cmd);
}

bool Orb::fetchOfflineStatus()
{
    // True only for offlineState 1 or -1; 0 or any other value counts as online.
    return offlineState == 1 || offlineState == -1;
}

QVariantList Orb::showRepoInfor()
{
    // With no lister set, the status bar's box gets an empty list.
    return m_sourceLister ? m_sourceLister() : QVariantList();
}

QString Orb::getDiskSerialNum()
{
    return HelperClient().getDiskSerialNum();
}

// ---- launching and links -----------------------------------------------------

void Orb::openApp(const QString &cmd)
{
    m_launcher.openApp(cmd);
}

void Orb::openSoftware(const QString &packageName)
{
    m_launcher.openRecorded(packageName);
}

bool Orb::openURL(const QString &url)
{
    // Only web addresses go to the desktop's handler: the addresses come
    // from catalogue data, and a file, mail or other address could make a
    // handler open, attach or run something local.
    const QUrl address(url, QUrl::StrictMode);
    const bool web = address.isValid()
        && (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"))
        && !address.host().isEmpty();
    if (!web) {
        qCDebug(bridgeLog) << "openURL: not a web address:" << url;
        return false;
    }
    if (QDesktopServices::openUrl(address))
        return true;
    // A platform without desktop services (a bare X server): xdg-open
    // itself, which is what those services would start.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address.toString(QUrl::FullyEncoded)});
}

QString Orb::feedbackAddress()
{
    return DeploymentSettings::current().feedbackAddress;
}

bool Orb::sendFeedbackMail(const QString &subject, const QString &body)
{
    // Pages give text only: it goes in as the subject's and the body's
    // values, encoded, so no page can add a recipient or an attachment.
    const int maxLength = 16 * 1024;
    if (subject.size() > maxLength || body.size() > maxLength) {
        qCDebug(bridgeLog) << "feedback mail refused: the text is too long";
        return false;
    }
    // Only "@" is left unencoded in the address; in the subject and body "&" becomes %26 and "?"
    // %3F, so they cannot start a new field.
    const QByteArray mail = "mailto:" + QUrl::toPercentEncoding(DeploymentSettings::current().feedbackAddress, "@")
        + "?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    return DesktopMailHandler::open(QUrl::fromEncoded(mail, QUrl::StrictMode));
}

void Orb::loadURL(const QString &url)
{
    // A substring match: any address containing these page names, queries included, opens the
    // built-in page and skips the trust check below.
    if (url.contains(QLatin1String("softwarehome.html"))) {
        m_window->showHomePage();
    } else if (url.contains(QLatin1String("listuninstallsoftwares.html"))) {
        m_window->showRemovalPage();
    } else {
        // Only the program's pages and the publishing server's: any other
        // page, a file under data/images for one, is refused.
        const QUrl address(url);
        // Only addresses that PageTrust rates as other than Foreign are loaded into the window.
        if (PageTrust::of(address) == PageTrust::Level::Foreign) {
            qCDebug(bridgeLog) << "loadURL: neither a program page nor a publishing server page, not loaded:"
                               << url;
            return;
        }
        m_window->loadPageAddress(address);
    }
}

// ---- account -----------------------------------------------------------------

void Orb::loginSuccess(const QString &userID, const QString &userName, const QString &accessToken,
                       const QString &reflashToken)
{
    // The tokens are not kept; only the id and the name are stored and the name is shown.
    Q_UNUSED(accessToken)
    Q_UNUSED(reflashToken)
    m_userId = userID;
    m_userName = userName;
    m_window->showLoggedIn(userName);
}

QString Orb::getUserID()
{
    return m_userId;
}

QString Orb::getUserName()
{
    return m_userName;
}

QString Orb::geturls()
{
    // %1 takes the global serverBaseUrl and %2 the program directory address given in Parts.
    return QStringLiteral("{url:\"%1\",app_dir:\"%2\"}").arg(serverBaseUrl, m_appDirUrl);
}

// ---- the comment box's clipboard menu ------------------------------------------

void Orb::popRightMenu(const QString &text)
{
    // The text and the page are remembered because copy, cut and paste arrive as separate later
    // calls.
    m_menuText = text;
    m_menuView = m_window->commentMenuPage();
    m_window->popCommentMenu();
}

QWebView *Orb::menuPage() const
{
    // The QPointer is null if that page is gone or no menu was opened yet; the window's current
    // menu page is then used.
    return m_menuView ? m_menuView.data() : m_window->commentMenuPage();
}

void Orb::commentPaste()
{
    m_pageCaller->clipboardPaste(QApplication::clipboard()->text(), menuPage());
}

void Orb::commentCopy()
{
    QApplication::clipboard()->setText(m_menuText);
    // The text is cleared after each copy, so a second copy without a new popRightMenu puts empty
    // text on the clipboard.
    m_menuText.clear();
}

void Orb::commentCut()
{
    QApplication::clipboard()->setText(m_menuText);
    m_menuText.clear();
    // After the clipboard gets the text, the page is told to remove its selection.
    m_pageCaller->clipboardCut(menuPage());
}

// ---- the window ----------------------------------------------------------------

void Orb::hideAPTTask_dialog()
{
    m_window->hideSmallTaskWindow();
}

void Orb::showAPTTask_window()
{
    // Does the same as hideAPTTask_dialog; both page names lead to hiding the small task window.
    m_window->hideSmallTaskWindow();
}

void Orb::jsHideAptTaskDialog()
{
    m_window->hideSmallTaskWindow();
}

void Orb::setMenutoSuoyou()
{
    m_window->markHomeEntry();
}

void Orb::closeFeedback()
{
    m_window->closeFeedbackDialog();
}

// ---- the window's duties, announced ----------------------------------------------

void Orb::putSoftInfToList(const QString &packageName, int x, int y)
{
    // Orb only announces the request; whatever the program connected to flightRequested draws the
    // flight.
    emit flightRequested(packageName, x, y);
}

void Orb::detonateAnimation()
{
    emit animationTickDue();
}

void Orb::changeProgress(QString value, int status)
{
    emit progressReported(value, status);
}

void Orb::downloadProgress(QString rate, QString speed)
{
    emit downloadReported(rate, speed);
}

void Orb::updateCountShow(qint32 count)
{
    emit upgradeCountReported(count);
}

void Orb::updateCountShowButtonShow()
{
    emit upgradeBadgeShown(true);
}

void Orb::updateCountShowButtonHide()
{
    emit upgradeBadgeShown(false);
}

void Orb::changedUpgradeSoftwaresNumber(bool bIgnored)
{
    emit upgradeCountStepped(bIgnored);
}

void Orb::terminalInstallPkgSlot(QString pkgName)
{
    emit terminalInstallReported(pkgName);
}

void Orb::terminalRemovePkgSlot(QString pkgName)
{
    emit terminalRemovalReported(pkgName);
}

// ---- network, sources and the publishing server ------------------------------------

void Orb::changeStatus(qint8 status)
{
    emit statusReported(status);
}

void Orb::isConnectedNetwork()
{
    emit networkReported(true);
}

void Orb::disConnectedNetwork()
{
    emit networkReported(false);
}

void Orb::repoDeviceAdded(const QString &repo)
{
    emit mediumAdded(repo);
}

void Orb::repoDeviceRemoved()
{
    emit mediumRemoved();
}

void Orb::updateRepo()
{
    emit repoUpdateReported();
}

void Orb::changeSource(int index, int flag)
{
    emit sourceChosen(index, flag);
}

void Orb::changeSource(int index)
{
    // A source picked from the page counts as the user's own choice.
    changeSource(index, kUserSourceChoice);
}

void Orb::changeSource()
{
    // With no argument the index is -1, still flagged as the user's choice.
    changeSource(-1, kUserSourceChoice);
}

void Orb::connectServer()
{
    // Uploads the comments the server session is holding.
    m_serverSession->uploadComments();
}

void Orb::offlineCommentReplyFinished(QNetworkReply *reply)
{
    // The reply is passed on untouched; the server session reads it.
    m_serverSession->commentsAnswered(reply);
}

void Orb::finished_software(QNetworkReply *reply)
{
    m_serverSession->reportAnswered(reply);
}
