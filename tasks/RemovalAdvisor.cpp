/*
 * Answers removal questions from the GUI thread without blocking. Each unanswered question goes to
 * a one-thread pool, where a shared work object plans over an installed-package graph. That graph
 * is rebuilt only when dpkg's status stamp has changed, and answers come back through queued
 * calls. Answers are cached per package and for the overview, tied to the stamp current when they
 * were asked. A newer stamp on the next question clears the caches, and answers for an old stamp
 * are dropped on arrival. Failed answers are handed out once and then forgotten, so asking again
 * retries.
 */
#include "tasks/RemovalAdvisor.h"

#include "store/MenuApplicationPackages.h"
#include "store/InstalledPackageGraph.h"
#include "store/ProgramPackages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

const QString kStatusFile = QStringLiteral("/var/lib/dpkg/status");
// At most this many preview answers are cached; reaching the limit clears the whole cache rather
// than evicting a single entry.
const int kKeptAnswers = 256;

QJsonObject working()
{
    return {{QStringLiteral("state"), QStringLiteral("working")}};
}

QJsonObject failed(const QString &error)
{
    return {{QStringLiteral("state"), QStringLiteral("failed")}, {QStringLiteral("error"), error}};
}

QJsonObject reasonJson(const KeepReason &reason)
{
    return {{QStringLiteral("kind"), reason.kind}, {QStringLiteral("by"), reason.by}};
}

// Kept names are sorted so the same plan always gives the same array order, whatever order the
// hash yields.
QJsonObject planJson(const RemovalPlan &plan, double ms)
{
    QJsonArray kept;
    QStringList keptNames = plan.kept.keys();
    keptNames.sort();
    for (const QString &name : keptNames) {
        QJsonObject entry = reasonJson(plan.kept.value(name));
        entry.insert(QStringLiteral("name"), name);
        kept.append(entry);
    }
    return {{QStringLiteral("state"), QStringLiteral("ready")},
            {QStringLiteral("package"), plan.package},
            {QStringLiteral("installed"), plan.installed},
            {QStringLiteral("resolved"), plan.resolved},
            {QStringLiteral("alsoRemoved"), QJsonArray::fromStringList(plan.alsoRemoved)},
            {QStringLiteral("alsoInstalled"), QJsonArray::fromStringList(plan.alsoInstalled)},
            {QStringLiteral("kept"), kept},
            {QStringLiteral("ms"), ms}};
}

} // namespace

// The part that lives on the advisor's thread: the package graph, built
// again whenever dpkg's status changed since the last build.
class RemovalAdvisorWork final
{
public:
    QJsonObject plan(const QString &name)
    {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!ensureGraph(&error))
            return failed(error);
        const RemovalPlan plan = m_graph.planRemoval(name);
        // Nanoseconds over 1e6 give milliseconds with a fraction, e.g. 2,500,000 ns gives 2.5.
        return planJson(plan, timer.nsecsElapsed() / 1e6);
    }

    QJsonObject overview()
    {
        QString error;
        if (!ensureGraph(&error))
            return failed(error);
        QJsonObject kept;
        const QHash<QString, KeepReason> reasons = m_graph.keptPackages();
        for (auto it = reasons.constBegin(); it != reasons.constEnd(); ++it)
            kept.insert(it.key(), reasonJson(it.value()));
        QJsonObject apps;
        // Menu applications are read anew for each overview; only the graph is kept between
        // questions.
        const QHash<QString, QString> applications = MenuApplicationPackages::read();
        for (auto it = applications.constBegin(); it != applications.constEnd(); ++it)
            apps.insert(it.key(), it.value());
        return {{QStringLiteral("state"), QStringLiteral("ready")},
                {QStringLiteral("installed"), m_graph.installedCount()},
                {QStringLiteral("kept"), kept},
                {QStringLiteral("apps"), apps}};
    }

private:
    bool ensureGraph(QString *error)
    {
        // The stamp is read on every question; a built graph with an unchanged stamp skips the
        // rebuild.
        const DpkgStatusStamp stamp = DpkgStatusStamp::read(kStatusFile);
        if (m_graph.isBuilt() && stamp == m_builtFrom)
            return true;
        bool listRead = false;
        const QSet<QString> program = ProgramPackages::names(&listRead);
        if (!listRead) {
            // Without the list nothing can be told safe to remove.
            *error = QStringLiteral("cannot read ") + ProgramPackages::listPath();
            return false;
        }
        if (!m_graph.build(program)) {
            *error = m_graph.errorString();
            return false;
        }
        // The stamp is recorded only after a successful build, so a failed build is tried again on
        // the next question.
        m_builtFrom = stamp;
        return true;
    }

    InstalledPackageGraph m_graph;
    DpkgStatusStamp m_builtFrom;
};

RemovalAdvisor::RemovalAdvisor(QObject *parent)
    : QObject(parent)
    , m_work(std::make_shared<RemovalAdvisorWork>())
{
    // With one thread, questions run one after another, so the shared work object and its graph
    // are never used by two tasks at once.
    m_thread.setMaxThreadCount(1);
    // The graph is kept between questions; the thread need not be.
    m_thread.setExpiryTimeout(60000);
    // The stamp that the first answers are cached against, until dpkg's status changes.
    m_stamp = DpkgStatusStamp::read(kStatusFile);
}

RemovalAdvisor::~RemovalAdvisor()
{
    // Questions not yet started are dropped and the running one is waited for, since its task
    // captures this object.
    m_thread.clear();
    m_thread.waitForDone();
}

void RemovalAdvisor::dropAnswersIfStale()
{
    const DpkgStatusStamp now = DpkgStatusStamp::read(kStatusFile);
    if (now == m_stamp)
        return;
    m_stamp = now;
    // The asked markers are kept: jobs still running for the old stamp clear them when their
    // answers arrive, and those answers are then dropped.
    m_previews.clear();
    m_overview = QJsonObject();
}

// A failed answer is given once; asking again tries again.
QJsonObject RemovalAdvisor::takeAnswer(QHash<QString, QJsonObject>::iterator answer)
{
    const QJsonObject result = *answer;
    // Only a failed answer is erased, through the iterator already found; a ready answer stays
    // cached for later polls.
    if (result.value(QStringLiteral("state")).toString() == QLatin1String("failed"))
        m_previews.erase(answer);
    return result;
}

QJsonObject RemovalAdvisor::preview(const QString &packageName)
{
    dropAnswersIfStale();
    const auto ready = m_previews.find(packageName);
    if (ready != m_previews.end())
        return takeAnswer(ready);
    // A question already queued is not queued twice; polling meanwhile only gets "working".
    if (m_previewsAsked.contains(packageName))
        return working();
    m_previewsAsked.insert(packageName);
    // Counted for waitUntilIdle; previewReady takes the count back.
    ++m_jobs;
    // The work object is captured by a shared pointer copy, and the stamp by value, so the answer
    // can be matched with the state it was asked under.
    const std::shared_ptr<RemovalAdvisorWork> work = m_work;
    const DpkgStatusStamp stamp = m_stamp;
    m_thread.start([this, work, stamp, packageName] {
        const QJsonObject answer = work->plan(packageName);
        // The answer crosses back to this object's thread by a queued call, so the caches and
        // counters are touched only there.
        QMetaObject::invokeMethod(
            this, [this, stamp, packageName, answer] { previewReady(stamp, packageName, answer); },
            Qt::QueuedConnection);
    });
    return working();
}

QJsonObject RemovalAdvisor::overview()
{
    dropAnswersIfStale();
    // An empty object means no overview is cached; a failed one is handed out once and then
    // cleared, so the next call asks again.
    if (!m_overview.isEmpty()) {
        const QJsonObject result = m_overview;
        if (result.value(QStringLiteral("state")).toString() == QLatin1String("failed"))
            m_overview = QJsonObject();
        return result;
    }
    if (m_overviewAsked)
        return working();
    m_overviewAsked = true;
    ++m_jobs;
    const std::shared_ptr<RemovalAdvisorWork> work = m_work;
    const DpkgStatusStamp stamp = m_stamp;
    m_thread.start([this, work, stamp] {
        const QJsonObject answer = work->overview();
        QMetaObject::invokeMethod(this, [this, stamp, answer] { overviewReady(stamp, answer); },
                                  Qt::QueuedConnection);
    });
    return working();
}

void RemovalAdvisor::previewReady(const DpkgStatusStamp &stamp, const QString &packageName,
                                  const QJsonObject &answer)
{
    --m_jobs;
    // The marker is cleared before the stamp test, so a later question for the package can be
    // queued even when this answer is dropped.
    m_previewsAsked.remove(packageName);
    // An answer for a state that changed meanwhile is dropped; the next
    // question starts over. Pages ask about a few packages; a page asking
    // about thousands only makes the answers be worked out again.
    if (stamp != m_stamp)
        return;
    // With 256 answers cached, the next arrival empties the cache first and is then the only
    // entry.
    if (m_previews.size() >= kKeptAnswers)
        m_previews.clear();
    m_previews.insert(packageName, answer);
}

void RemovalAdvisor::overviewReady(const DpkgStatusStamp &stamp, const QJsonObject &answer)
{
    --m_jobs;
    // Cleared whether or not the answer is kept, so a later overview() queues a fresh job.
    m_overviewAsked = false;
    if (stamp == m_stamp)
        m_overview = answer;
}

QStringList RemovalAdvisor::plannedAlsoRemoved(const QString &packageName) const
{
    QStringList names;
    // A package without a cached preview, or with a failed one, has no "alsoRemoved" array and
    // yields an empty list.
    for (const QJsonValue &name : m_previews.value(packageName).value(QStringLiteral("alsoRemoved")).toArray())
        names << name.toString();
    return names;
}

void RemovalAdvisor::waitUntilIdle()
{
    while (m_jobs > 0) {
        // Events are processed so the queued answers arrive and lower m_jobs; the short sleep
        // keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}
