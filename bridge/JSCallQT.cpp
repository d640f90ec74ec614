/*
 * Serves the pages' calls into the program. Catalogue and installed-software queries read the
 * stores through the DAOs, merge each package's installed row into the catalogue entries and
 * return JSON built by JsonForms. Task calls go straight to the APTTaskManager that this object
 * owns. Page keywords pass through decodePageText and escapeLike before any search, and a search
 * that finds nothing logs its keyword. TaskBoard and RepairState are built on the same manager,
 * and setQTCallJS connects the page notifier to both the manager and the repair state.
 */
#include "bridge/JSCallQT.h"

#include "base/UiLanguage.h"
#include "base/Globals.h"
#include "bridge/BridgeLog.h"
#include "bridge/QTCallJS.h"
#include "bridge/TaskBoard.h"
#include "store/CommentStatusDao.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"
#include "store/WellKnownApplications.h"
#include "store/InstalledStateMerge.h"
#include "store/JsonForms.h"
#include "store/PageModel.h"
#include "store/SearchLogDao.h"
#include "store/SoftCategoryDao.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "store/UserTaskDao.h"
#include "tasks/APTTaskManager.h"
#include "tasks/RepairState.h"
#include "tasks/DesktopShortcuts.h"
#include "tasks/InstalledStateWatch.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>

#include <cmath>

namespace {

// Results per page of the paged searchISoftwares.
const int kSearchPageSize = 12;

// The port of the worker's progress datagrams: any free loopback port
// unless SWCENTER_TASK_PORT names one (such as 8688).
quint16 taskPort()
{
    // If the variable is unset or not a number, ok stays false; if it is a number above 65535, the
    // range check fails. Either way the default port is used.
    bool ok = false;
    const uint port = qEnvironmentVariable("SWCENTER_TASK_PORT").toUInt(&ok);
    return ok && port <= 65535 ? quint16(port) : APTTaskManager::defaultPort;
}

QString today()
{
    // The date is in ISO form, so these strings sort in date order and isToday can compare them as
    // plain text.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Builds its own task manager on the chosen port and hands it to the other constructor.
JSCallQT::JSCallQT(QObject *parent)
    : JSCallQT(new APTTaskManager(taskPort()), parent)
{
}

// The task board and the repair state watch the same manager, so tasks from every caller reach
// both of them.
JSCallQT::JSCallQT(APTTaskManager *manager, QObject *parent)
    : QObject(parent)
    , m_taskManager(manager)
    , m_taskBoard(new TaskBoard(manager, this))
    , m_repairState(new RepairState(manager, this))
{
}

JSCallQT::~JSCallQT()
{
    // The manager is owned here whichever constructor supplied it, so a caller must not delete a
    // manager it passed in.
    delete m_taskManager;
}

APTTaskManager *JSCallQT::taskManager() const
{
    return m_taskManager;
}

// ---- Argument conventions -------------------------------------------------

QString JSCallQT::decodePageText(const QString &text)
{
    // If every character fits in one byte, the text is rebuilt as bytes and decoded as UTF-8. For
    // example, "Ã©" (0xC3 0xA9) becomes "é", and plain ASCII comes back unchanged.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return text; // already characters, not bytes
        bytes.append(char(c.unicode()));
    }
    QTextCodec::ConverterState state;
    const QString decoded = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // If any byte sequence is invalid or the text ends in the middle of a character, the original
    // text is returned instead of a partly decoded one.
    return state.invalidChars > 0 || state.remainingChars > 0 ? text : decoded;
}

QString JSCallQT::escapeLike(const QString &keyword)
{
    QString escaped = keyword;
    // The slash is the LIKE escape character here. Doubling it first keeps the slash later added
    // before each percent sign from being doubled too, so "a/50%" becomes "a//50/%".
    escaped.replace(QLatin1Char('/'), QStringLiteral("//"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("/%"));
    return escaped;
}

// ---- Catalogue ------------------------------------------------------------

void JSCallQT::mergeInstalledState(QList<ISoftwareModel> &entries)
{
    // A package has at most one row, so for a page of results the rows of
    // those names give the same merge as reading every row.
    const int fewEntries = 256;
    // An empty page needs no merge and no query.
    if (entries.isEmpty())
        return;
    // Above 256 entries, one full read replaces a long list of names. For example, 300 entries
    // read every row, while 12 entries read only their 12 names.
    if (entries.size() > fewEntries) {
        InstalledStateMerge::apply(entries, SoftwareDao().listAll());
        return;
    }
    QStringList names;
    for (const ISoftwareModel &entry : entries)
        names << entry.software;
    InstalledStateMerge::apply(entries, SoftwareDao().findByPackageNames(names));
}

void JSCallQT::logIfEmpty(bool empty, const QString &decodedKeyword)
{
    const QString keyword = decodedKeyword.trimmed();
    // Only a search that found nothing and had a non-blank keyword is logged, so browsing with an
    // empty keyword leaves no log rows.
    if (empty && !keyword.isEmpty())
        SearchLogDao().logSearchKeyword(keyword);
}

QString JSCallQT::catalogueJson(QList<ISoftwareModel> entries, const QString &loggedKeyword)
{
    mergeInstalledState(entries);
    logIfEmpty(entries.isEmpty(), loggedKeyword);
    return JsonForms::catalogueList(entries);
}

void JSCallQT::log(const QString &log)
{
    Q_UNUSED(log)
}

QString JSCallQT::listSoftCategories()
{
    // Category rows and per-category counts come from two separate reads, and JsonForms joins
    // them.
    return JsonForms::categorySummary(SoftCategoryDao().listCategories(), ISoftwareDao().countByCategory());
}

QString JSCallQT::viewSoftCategory(const QString &software)
{
    const ISoftwareModel entry = ISoftwareDao().findBySoftware(software);
    // The result is always a one-element list holding the category of the package's categoryId.
    return JsonForms::categoryList({SoftCategoryDao().findCategory(entry.categoryId)});
}

QString JSCallQT::listRecommendISoftwares()
{
    QList<ISoftwareModel> entries = ISoftwareDao().listRecommended();
    // Category titles are keyed by id. An entry whose category is not listed gets an empty title
    // from value().
    QHash<qint64, QString> titles;
    for (const SoftCategoryModel &category : SoftCategoryDao().listCategories())
        titles.insert(category.id, category.title);
    for (ISoftwareModel &entry : entries)
        entry.ctitle = titles.value(entry.categoryId);
    mergeInstalledState(entries);
    return JsonForms::catalogueList(entries);
}

QString JSCallQT::listTopISoftwares(qint16 count)
{
    // Unlike the other catalogue lists, this one gets no installed-state merge.
    return JsonForms::catalogueList(ISoftwareDao().listTop(count));
}

QString JSCallQT::listDesktopISoftwares(int count)
{
    // The count is clamped to 0..100, so 500 asks for 100 entries and -3 asks for none.
    QList<ISoftwareModel> entries =
        ISoftwareDao().listDesktopApplications(qBound(0, count, 100), WellKnownApplications::names());
    mergeInstalledState(entries);
    return JsonForms::catalogueList(entries);
}

QString JSCallQT::listTopRatedISoftwares(int count)
{
    QList<ISoftwareModel> entries =
        ISoftwareDao().listTopRatedApplications(qBound(0, count, 100), WellKnownApplications::names());
    mergeInstalledState(entries);
    return JsonForms::catalogueList(entries);
}

QString JSCallQT::listISoftwaresByCategoryId(qint64 categoryId)
{
    ISoftwareDao dao;
    // A category id of -1 stands for the whole catalogue.
    QList<ISoftwareModel> entries = categoryId == -1 ? dao.listCatalogue() : dao.listByCategory(categoryId);
    mergeInstalledState(entries);
    const QString json = JsonForms::catalogueList(entries);
    // The JSON is built before the small task view is hidden.
    hideAPTTask_small();
    return json;
}

QString JSCallQT::searchISoftwares(const QString &keyword)
{
    const QString decoded = decodePageText(keyword);
    // The escaped keyword goes to the query, while the decoded keyword as typed is the one logged.
    return catalogueJson(ISoftwareDao().searchByKeyword(escapeLike(decoded)), decoded);
}

QString JSCallQT::searchISoftwares(qint64 categoryId, const QString &keyword, const QString &sortField,
                                   const QString &sort)
{
    const QString decoded = decodePageText(keyword);
    return catalogueJson(ISoftwareDao().searchSorted(categoryId, escapeLike(decoded), sortField, sort), decoded);
}

QString JSCallQT::searchISoftwares(qint64 categoryId, const QString &keyword, const QString &sortField,
                                   const QString &sort, qint32 pageNo)
{
    const QString decoded = decodePageText(keyword);
    ISoftwareModel criteria;
    criteria.categoryId = categoryId;
    criteria.keyword = escapeLike(decoded);
    criteria.sortField = sortField;
    criteria.sort = sort;
    // Each page holds kSearchPageSize rows. The page's data is merged and, if empty, its keyword
    // is logged, in the same way catalogueJson handles unpaged results.
    PageModel page = ISoftwareDao().searchPage(criteria, pageNo, kSearchPageSize);
    mergeInstalledState(page.data);
    logIfEmpty(page.data.isEmpty(), decoded);
    return JsonForms::page(page);
}

QString JSCallQT::viewSoftware(const QString &software)
{
    QList<ISoftwareModel> entries{ISoftwareDao().findBySoftware(software)};
    mergeInstalledState(entries);
    return JsonForms::catalogueList(entries);
}

qint64 JSCallQT::getAppID(const QString &software)
{
    // dbMutex is held through the open, the query and the close. A result of -1 means either no
    // connection or no such package.
    QMutexLocker lock(&dbMutex);
    QSqlDatabase db = openConnection(DbConnection::Catalogue);
    if (!db.isOpen())
        return -1;
    qint64 id = -1;
    {
        // The query lives in its own block so it is destroyed before its connection is closed.
        QSqlQuery query(db);
        query.prepare(QStringLiteral("select id from isoftware where software =  ?"));
        query.addBindValue(software);
        if (query.exec() && query.next())
            id = query.value(0).toLongLong();
    }
    closeConnection(db);
    return id;
}

QString JSCallQT::language()
{
    return UiLanguage::code();
}

qint16 JSCallQT::getOffline()
{
    return offlineState;
}

bool JSCallQT::checkGraphicsType()
{
    return bFglrxMachine;
}

void JSCallQT::setbFglrxUpgradeTrue()
{
    bFglrxUpgrade = true;
}

// ---- Comments -------------------------------------------------------------

bool JSCallQT::recordSoftwareScore(const QString &software, const QString &comment, double score)
{
    // getAppID takes dbMutex on its own, so it runs before this method locks the mutex.
    const qint64 appuuid = getAppID(software);
    if (appuuid < 0)
        return false;
    // The queued comment carries the user's rating; anything that is not a
    // number is stored as no rating.
    const double starcount = std::isfinite(score) ? score : 0.0;
    QMutexLocker lock(&dbMutex);
    QSqlDatabase db = openConnection(DbConnection::OfflineComment);
    if (!db.isOpen())
        return false;
    bool stored = false;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("insert into offlineappcomment(appuuid, userid, username, commentip, "
                                     "commentcontent, commentstatus, starcount, commenttime) "
                                     "values(?, ?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(appuuid);
        query.addBindValue(0);
        query.addBindValue(tr("匿名"));
        query.addBindValue(QStringLiteral("0.0.0.0"));
        // A null comment is stored as an empty string.
        query.addBindValue(comment.isNull() ? QStringLiteral("") : comment);
        query.addBindValue(0);
        query.addBindValue(starcount);
        query.addBindValue(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        stored = query.exec();
        if (!stored)
            qCDebug(bridgeLog) << "###############" << db.lastError().text();
    }
    closeConnection(db);
    return stored;
}

bool JSCallQT::recordSoftwareComment(const QString &software, const QString &comment)
{
    Q_UNUSED(software)
    Q_UNUSED(comment)
    return false;
}

bool JSCallQT::isToday(const QString &date)
{
    // Because the dates are ISO text, a later date also counts as today. An empty date, meaning
    // the package was never marked, gives false.
    return !date.isEmpty() && date >= today();
}

bool JSCallQT::checkScorestatus(const QString &packageName)
{
    return isToday(CommentStatusDao().findStatus(packageName).scoreDate);
}

bool JSCallQT::checkCommentstatus(const QString &packageName)
{
    return isToday(CommentStatusDao().findStatus(packageName).commentDate);
}

void JSCallQT::updateScorestatus(const QString &packageName)
{
    // markToday stores today's date in the score column, and checkScorestatus reads it back from
    // there.
    CommentStatusDao().markToday(CommentStatusDao::Score, packageName);
}

void JSCallQT::updateCommentstatus(const QString &packageName)
{
    CommentStatusDao().markToday(CommentStatusDao::Comment, packageName);
}

// ---- Installed software ---------------------------------------------------

QString JSCallQT::listUpgradeSoftwares()
{
    return JsonForms::installedList(SoftwareDao().listUpgradable());
}

QString JSCallQT::searchUpgradeSoftwares(const QString &keyword)
{
    return JsonForms::installedList(SoftwareDao().searchUpgradable(escapeLike(decodePageText(keyword))));
}

QString JSCallQT::listRemoveSoftwares()
{
    return JsonForms::installedList(SoftwareDao().listRemovable());
}

QString JSCallQT::searchRemoveSoftwares(const QString &keyword)
{
    return JsonForms::installedList(SoftwareDao().searchRemovable(escapeLike(decodePageText(keyword))));
}

qint16 JSCallQT::ignoreSoftware(const QString &packageName, const QString &nv, qint16 ignored)
{
    SoftwareDao dao;
    // A failed DAO update returns 0 and leaves the counter as it was. A successful one pushes the
    // new count and returns 1.
    if (!dao.setIgnoredByPackageName(packageName, ignored, nv))
        return 0;
    // The counter follows at once, whatever the page does next.
    m_taskManager->upgradeCountShow(dao.countUpgradable());
    return 1;
}

QString JSCallQT::getLocalSoftwareVersion(const QString &packageName)
{
    return SoftwareDao().findByPackageName(packageName).cv;
}

void JSCallQT::upgradeCountShow()
{
    // The count is taken from the store on every call instead of being kept here.
    m_taskManager->upgradeCountShow(SoftwareDao().countUpgradable());
}

qint32 JSCallQT::checkSoftwares()
{
    return InstalledStateWatch::reconcile();
}

void JSCallQT::recoverSoftwares()
{
    // Maps each package name to the status the user queued. A package missing from the map reads
    // as the default-constructed value.
    const QMap<QString, qint16> usersTasks = UserTaskDao().all();
    for (const SoftwareModel &row : SoftwareDao().listAll()) {
        // Only installing, removing and upgrading count as root work here. Cancelling and pausing
        // rows are replayed without the user-task check.
        const bool work = row.status == SoftwareStatus::Installing || row.status == SoftwareStatus::Removing
            || row.status == SoftwareStatus::Upgrading;
        // Root work is taken up again only where the engine recorded the
        // user's own request for it: a row that a server reply or a
        // catalogue wrote, however it reads, queues nothing.
        if (work && usersTasks.value(row.packageName) != row.status) {
            qCDebug(bridgeLog).noquote() << "not taken up again:" << row.packageName << "status" << row.status
                                         << "was not queued by the user";
            continue;
        }
        // Each status goes back to the manager call that created it, using the row's current
        // version cv.
        switch (row.status) {
        case SoftwareStatus::Installing:
            // Reported when it was started; a recovery is no new install.
            queueInstall(row.packageName, row.cv);
            break;
        case SoftwareStatus::Removing:
            // This goes through removeSoftware, so a recovered removal is noted on the task board
            // again.
            removeSoftware(row.packageName, row.cv);
            break;
        case SoftwareStatus::Upgrading:
            upgradeSoftware(row.packageName, row.cv);
            break;
        case SoftwareStatus::Cancelling:
            cancelAPTTask(row.packageName, row.cv);
            break;
        case SoftwareStatus::Pausing:
            pauseAPTTask(row.packageName, row.cv);
            break;
        default:
            break;
        }
    }
}

// ---- Package tasks --------------------------------------------------------

QStringList JSCallQT::desktopEntryFilesOf(const QString &packageName)
{
    return DesktopShortcuts::desktopEntryFilesOf(packageName);
}

void JSCallQT::setInstallReporter(InstallReporter reporter)
{
    // An empty reporter turns install reporting off, as reportPageInstall shows.
    m_installReporter = std::move(reporter);
}

void JSCallQT::installSoftware(const QString &software, const QString &cversion)
{
    // The task is queued before the install is reported.
    queueInstall(software, cversion);
    reportPageInstall(software);
}

void JSCallQT::queueInstall(const QString &software, const QString &cversion)
{
    m_taskManager->installSoftware(software, cversion);
}

void JSCallQT::reportPageInstall(const QString &software)
{
    if (!m_installReporter)
        return;
    // The server counts installs by its own software id; a package the
    // catalogue does not list is none of its business.
    const qint64 softwareId = ISoftwareDao().findBySoftware(software).id;
    // Only ids of 0 or more are reported, sent as a decimal string.
    if (softwareId >= 0)
        m_installReporter(QString::number(softwareId));
}

void JSCallQT::upgradeSoftware(const QString &packageName, const QString &nv)
{
    m_taskManager->upgradeSoftware(packageName, nv);
}

QStringList JSCallQT::packageNameList(const QString &text)
{
    // Whitespace and commas both separate names, and empty pieces are dropped, so "a, b  c," gives
    // a, b and c.
    return text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
}

void JSCallQT::installSoftwareRemoving(const QString &software, const QString &cversion, const QString &removals)
{
    // This install is reported like a plain install, while the removing upgrade below reports
    // nothing.
    m_taskManager->installRemoving(software, cversion, packageNameList(removals));
    reportPageInstall(software);
}

void JSCallQT::upgradeSoftwareRemoving(const QString &packageName, const QString &nv, const QString &removals)
{
    m_taskManager->upgradeRemoving(packageName, nv, packageNameList(removals));
}

void JSCallQT::removeSoftware(const QString &packageName, const QString &cv)
{
    // The removal is noted on the task board before it is queued, and the package's desktop entry
    // files go with the task.
    m_taskBoard->noteRemovalQueued(packageName);
    m_taskManager->removeSoftware(packageName, cv, desktopEntryFilesOf(packageName));
}

void JSCallQT::cancelAPTTask(const QString &software, const QString &cversion)
{
    m_taskManager->cancelAPTTask(software, cversion);
}

void JSCallQT::pauseAPTTask(const QString &software, const QString &cversion)
{
    m_taskManager->pauseAPTTask(software, cversion);
}

void JSCallQT::addRepository(const QString &REPO)
{
    m_taskManager->addRepository(REPO);
}

void JSCallQT::update()
{
    m_taskManager->update();
}

QString JSCallQT::listAPTTasks()
{
    return JsonForms::catalogueList(m_taskManager->listAPTTasks());
}

void JSCallQT::hideAPTTask_small()
{
    m_taskManager->hideAPTTask_small();
}

void JSCallQT::showAPTTask_page()
{
    m_taskManager->showAPTTask_page();
}

void JSCallQT::setQTCallJS(QTCallJS *qtCallJS)
{
    // A null notifier is ignored. Otherwise it follows both task and repair updates.
    if (qtCallJS) {
        qtCallJS->follow(m_taskManager);
        qtCallJS->followRepair(m_repairState);
    }
}

RepairState *JSCallQT::repairState() const
{
    return m_repairState;
}

QString JSCallQT::packageSystemState()
{
    // Returns the repair state's JSON as it stands now, while repairPackageSystem only asks for a
    // repair.
    return m_repairState->json();
}

void JSCallQT::repairPackageSystem()
{
    m_repairState->requestRepair();
}

TaskBoard *JSCallQT::taskBoard() const
{
    return m_taskBoard;
}

QString JSCallQT::listEndedAPTTasks()
{
    // Ended tasks are kept by the task board, not by the manager.
    return m_taskBoard->endedTasksJson();
}

void JSCallQT::clearEndedAPTTasks()
{
    m_taskBoard->clearEndedTasks();
}

void JSCallQT::forgetAPTTask(const QString &software)
{
    m_taskBoard->forgetTask(software);
}

QString JSCallQT::previewRemoval(const QString &packageName)
{
    return m_taskBoard->previewRemoval(packageName);
}

QString JSCallQT::previewInstall(const QString &packageNames)
{
    // Takes the same separated name list as the removing installs, through packageNameList.
    return m_taskBoard->previewInstall(packageNameList(packageNames));
}

QString JSCallQT::removalOverview()
{
    return m_taskBoard->removalOverview();
}
