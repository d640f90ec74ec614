/*
 * Works out, on a background thread, what installing a set of packages would do, and hands the GUI
 * thread finished answers as JSON. preview() keys each question by its joined names: it returns a
 * cached answer from m_answers, or "working" while the key is in m_asked, or it queues a job on
 * the one-thread pool. The job runs InstallAdvisorWork::plan under aptCacheMutex and queues
 * answerReady back to the advisor's thread. A change in dpkg's status or the lists folder clears
 * the answers and raises the generation, which makes the worker drop its open cache. A timer then
 * releases the cache after the last answer.
 */
#include "tasks/InstallAdvisor.h"

#include "base/Globals.h"
#include "store/InstallPreview.h"
#include "store/KeptPackageCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>
#include <QThread>

namespace {

const QString kStatusFile = QStringLiteral("/var/lib/dpkg/status");
// When this many answers are held, the whole hash is cleared before the next insert, not just one
// entry.
const int kKeptAnswers = 256;
// Two minutes. The single-shot release timer restarts at each answer, so the cache goes two
// minutes after the last one.
const int kCacheKeptMs = 120000;

QJsonObject working()
{
    return {{QStringLiteral("state"), QStringLiteral("working")}};
}

// A failed preview carries only its error. Sizes are written as doubles, and ms is the planning
// time in milliseconds.
QJsonObject answerJson(const InstallPreview &p, double ms)
{
    if (!p.known)
        return {{QStringLiteral("state"), QStringLiteral("failed")}, {QStringLiteral("error"), p.error}};
    return {{QStringLiteral("state"), QStringLiteral("ready")},
            {QStringLiteral("packages"), QJsonArray::fromStringList(p.packages)},
            {QStringLiteral("installed"), p.installed},
            {QStringLiteral("installedSize"), double(p.installedSize)},
            {QStringLiteral("download"), double(p.download)},
            {QStringLiteral("diskUse"), double(p.diskUse)},
            {QStringLiteral("newPackages"), p.newPackages},
            {QStringLiteral("removals"), QJsonArray::fromStringList(p.removals)},
            {QStringLiteral("security"), QJsonArray::fromStringList(p.security)},
            {QStringLiteral("resolved"), p.resolved},
            {QStringLiteral("ms"), ms}};
}

} // namespace

// The part that lives on the advisor's thread: APT's cache, opened again
// whenever dpkg's status or the lists changed since it was opened.
class InstallAdvisorWork final
{
public:
    // The generation is the one current when the question was asked. A different one than the
    // cache was opened for means dpkg or the lists changed, so the kept cache is dropped first.
    // The time includes waiting for the mutex.
    QJsonObject plan(const QStringList &names, quint64 generation)
    {
        QElapsedTimer timer;
        timer.start();
        QMutexLocker lock(&aptCacheMutex);
        if (generation != m_openedFor) {
            m_cache.drop();
            m_openedFor = generation;
        }
        const InstallPreview preview = InstallPreview::plan(m_cache, names);
        // Nanoseconds to fractional milliseconds: 2500000 ns gives 2.5.
        return answerJson(preview, timer.nsecsElapsed() / 1e6);
    }

    void tidy()
    {
        QMutexLocker lock(&aptCacheMutex);
        m_cache.tidy();
    }

    void release()
    {
        QMutexLocker lock(&aptCacheMutex);
        m_cache.drop();
    }

private:
    KeptPackageCache m_cache;
    quint64 m_openedFor = 0;
};

InstallAdvisor::InstallAdvisor(QObject *parent)
    : QObject(parent)
    , m_work(std::make_shared<InstallAdvisorWork>())
{
    // One thread runs the jobs one after another, so plan, tidy and release never overlap. An idle
    // thread exits after a minute; the cache lives in m_work, not in the thread.
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(60000);
    // Reading the stamp now means the first question does not count as a change.
    m_stamp = readStamp();
    m_release.setSingleShot(true);
    m_release.setInterval(kCacheKeptMs);
    connect(&m_release, &QTimer::timeout, this, &InstallAdvisor::releaseCache);
}

InstallAdvisor::~InstallAdvisor()
{
    // Queued jobs that have not started are dropped, and the running one is awaited, because the
    // jobs capture this.
    m_thread.clear();
    m_thread.waitForDone();
}

InstallAdvisor::Stamp InstallAdvisor::readStamp()
{
    // apt update renames new lists into their folder, which changes the
    // folder's time.
    return {DpkgStatusStamp::read(kStatusFile), QFileInfo(InstallPreview::listsFolder()).lastModified()};
}

void InstallAdvisor::dropAnswersIfStale()
{
    const Stamp now = readStamp();
    if (now == m_stamp)
        return;
    m_stamp = now;
    // The generation goes with every later job, so plan() drops the cache opened before the
    // change.
    ++m_generation;
    m_answers.clear();
}

QJsonObject InstallAdvisor::preview(const QStringList &packageNames)
{
    dropAnswersIfStale();
    // Order matters: ["a","b"] gives "a b", and ["b","a"] is a different key with its own job.
    const QString key = packageNames.join(QLatin1Char(' '));
    const auto ready = m_answers.find(key);
    if (ready != m_answers.end()) {
        const QJsonObject result = *ready;
        // A failed answer is given once; asking again tries again.
        if (result.value(QStringLiteral("state")).toString() == QLatin1String("failed"))
            m_answers.erase(ready);
        return result;
    }
    // A question already on its way starts no second job.
    if (m_asked.contains(key))
        return working();
    m_asked.insert(key);
    ++m_jobs;
    // The stamp and generation are copied now. answerReady compares the stamp against m_stamp as
    // it is when the answer arrives.
    const Stamp stamp = m_stamp;
    const quint64 generation = m_generation;
    const std::shared_ptr<InstallAdvisorWork> work = m_work;
    // The lambda runs on the pool thread. Only invokeMethod with a queued connection touches the
    // advisor's members, on the advisor's own thread.
    m_thread.start([this, work, generation, stamp, key, packageNames] {
        const QJsonObject answer = work->plan(packageNames, generation);
        QMetaObject::invokeMethod(this, [this, stamp, key, answer] { answerReady(stamp, key, answer); },
                                  Qt::QueuedConnection);
        // After the answer is on its way: the next question finds the
        // marks undone.
        work->tidy();
    });
    return working();
}

void InstallAdvisor::answerReady(const Stamp &stamp, const QString &key, const QJsonObject &answer)
{
    // Done before the stale check, so a dropped answer still ends its job and frees its key.
    --m_jobs;
    m_asked.remove(key);
    m_release.start();
    // An answer for a state that changed meanwhile is dropped; the next
    // question starts over.
    if (stamp != m_stamp)
        return;
    // With 256 answers held, the hash is emptied rather than one answer being evicted.
    if (m_answers.size() >= kKeptAnswers)
        m_answers.clear();
    m_answers.insert(key, answer);
}

void InstallAdvisor::waitUntilIdle()
{
    // Processing events lets the queued answerReady calls run; each one lowers m_jobs.
    while (m_jobs > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // The marks are undone after the answer went out.
    m_thread.waitForDone();
}

void InstallAdvisor::forget()
{
    m_answers.clear();
}

void InstallAdvisor::releaseCache()
{
    const std::shared_ptr<InstallAdvisorWork> work = m_work;
    // Goes through the pool, so the release waits behind any plan still queued.
    m_thread.start([work] { work->release(); });
}
