#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class APTTaskManager;
class QTCallJS;
class RepairState;
class TaskBoard;
struct PageModel;

// The page object `QT`: through it the local pages read the catalogue and
// the program's bookkeeping and start package tasks. Every slot runs on the
// GUI thread, called synchronously from a page script; answers that carry
// records are JSON texts. Package tasks go to the APT task manager, which
// this object owns.
class JSCallQT : public QObject
{
    Q_OBJECT

public:
    // The manager is made by the caller so tests can choose its port; by
    // default the program's own manager on the standard port is made.
    explicit JSCallQT(QObject *parent = nullptr);
    JSCallQT(APTTaskManager *manager, QObject *parent);
    ~JSCallQT() override;

    APTTaskManager *taskManager() const;
    TaskBoard *taskBoard() const;
    RepairState *repairState() const;

    // Tells the publishing server of an install a page started (the
    // catalogue's software id, as text); the program hands in its server
    // session's report, the window's own install path sends the same one.
    // Not a slot: no page can send reports of its own choosing.
    using InstallReporter = std::function<void(const QString &softwareId)>;
    void setInstallReporter(InstallReporter reporter);
    // Queues an install without a report: the window's own task list
    // (which reports when it takes the request) and recovered tasks.
    void queueInstall(const QString &software, const QString &cversion);

    // Page text arrives as UTF-8 bytes carried one per character. Text
    // that cannot be such bytes (a character beyond U+00FF, or bytes that
    // are not UTF-8) is taken as it is.
    static QString decodePageText(const QString &text);
    // Escapes a keyword for LIKE with "/": "/" doubled, then "%" as "/%".
    static QString escapeLike(const QString &keyword);
    // The package's menu entries that a removal must take off the desktop.
    static QStringList desktopEntryFilesOf(const QString &packageName);

public slots:
    void log(const QString &log);
    QString listSoftCategories();
    QString viewSoftCategory(const QString &software);
    QString listRecommendISoftwares();
    QString listTopISoftwares(qint16 count);
    // The home page's second row (ISoftwareDao::listDesktopApplications):
    // the well-known applications, then the best described desktop ones.
    QString listDesktopISoftwares(int count);
    // The same row once entries are rated: rated applications only, the
    // best average first; an empty list while nothing is rated.
    QString listTopRatedISoftwares(int count);
    QString listISoftwaresByCategoryId(qint64 categoryId);
    QString searchISoftwares(const QString &keyword);
    QString searchISoftwares(qint64 categoryId, const QString &keyword, const QString &sortField,
                             const QString &sort);
    QString searchISoftwares(qint64 categoryId, const QString &keyword, const QString &sortField,
                             const QString &sort, qint32 pageNo);
    QString viewSoftware(const QString &software);
    qint64 getAppID(const QString &software);
    bool recordSoftwareScore(const QString &software, const QString &comment, double score);
    bool recordSoftwareComment(const QString &software, const QString &comment);
    void installSoftware(const QString &software, const QString &cversion);
    QString listAPTTasks();
    void hideAPTTask_small();
    void showAPTTask_page();
    QString listRemoveSoftwares();
    QString searchRemoveSoftwares(const QString &keyword);
    void removeSoftware(const QString &packageName, const QString &cv);
    QString listUpgradeSoftwares();
    QString searchUpgradeSoftwares(const QString &keyword);
    qint16 ignoreSoftware(const QString &packageName, const QString &nv, qint16 ignored);
    void upgradeSoftware(const QString &packageName, const QString &nv);
    void cancelAPTTask(const QString &software, const QString &cversion);
    void pauseAPTTask(const QString &software, const QString &cversion);
    void addRepository(const QString &REPO);
    void update();
    bool checkGraphicsType();
    void setbFglrxUpgradeTrue();
    qint32 checkSoftwares();
    void recoverSoftwares();
    void setQTCallJS(QTCallJS *qtCallJS);
    void upgradeCountShow();
    qint16 getOffline();
    bool checkScorestatus(const QString &packageName);
    bool checkCommentstatus(const QString &packageName);
    void updateScorestatus(const QString &packageName);
    void updateCommentstatus(const QString &packageName);
    QString getLocalSoftwareVersion(const QString &packageName);

    // Ended tasks the task list keeps until the user clears them.
    QString listEndedAPTTasks();
    void clearEndedAPTTasks();
    void forgetAPTTask(const QString &software);
    // What a removal would take, and what is never offered for removal
    // (JSON; {"state": "working"} until ready: ask again). TaskBoard.
    QString previewRemoval(const QString &packageName);
    QString removalOverview();
    // What installing or upgrading the packages (names separated by blanks
    // or commas) would download, take on disk and remove, and which come
    // from the security archive (JSON, InstallAdvisor; {"state": "working"}
    // until ready: ask again). TaskBoard.
    QString previewInstall(const QString &packageNames);
    // An install or upgrade the user confirmed although it removes the
    // named packages (comma-separated); it removes those and no other.
    void installSoftwareRemoving(const QString &software, const QString &cversion, const QString &removals);
    void upgradeSoftwareRemoving(const QString &packageName, const QString &nv, const QString &removals);
    // Whether the package system needs repair (RepairState::json), and the
    // repair itself (a task of the engine). Pages hear of every change
    // through repairStateChanged(json).
    QString packageSystemState();
    void repairPackageSystem();
    // The run's language ("zh_CN" or "en", base/UiLanguage): the pages
    // take their texts from html/i18n/<language>.js.
    QString language();

private:
    void reportPageInstall(const QString &software);
    static QStringList packageNameList(const QString &text);
    QString catalogueJson(QList<ISoftwareModel> entries, const QString &loggedKeyword);
    static void mergeInstalledState(QList<ISoftwareModel> &entries);
    static void logIfEmpty(bool empty, const QString &decodedKeyword);
    static bool isToday(const QString &date);

    APTTaskManager *m_taskManager;
    InstallReporter m_installReporter;
    TaskBoard *m_taskBoard;
    RepairState *m_repairState;
};
