#include "tasks/TerminalPkgActionMonitor.h"

#include "base/Globals.h"
#include "store/LocalSoftwareManager.h"
#include "store/PackageCacheSession.h"

#include <apt-pkg/configuration.h>
#include <apt-pkg/error.h>
#include <apt-pkg/pkgcache.h>

#include <QDeadlineTimer>
#include <QHash>
#include <QMutexLocker>

#include <malloc.h>

namespace {

// How many packages the walk visits between two looks at a stop request.
const int kWalkStopCheckEvery = 2048;

QString dpkgStatusFile()
{
    QMutexLocker lock(&aptCacheMutex);
    const std::string path = _config->FindFile("Dir::State::status", "/var/lib/dpkg/status");
    return QString::fromStdString(path);
}

// Removes one occurrence of each name of `names` from `counts`; the names
// without an occurrence left are returned in order.
QStringList takeOccurrences(const QStringList &names, QHash<QString, int> &counts)
{
    QStringList missing;
    for (const QString &name : names) {
        auto found = counts.find(name);
        if (found != counts.end() && found.value() > 0)
            --found.value();
        else
            missing.append(name);
    }
    return missing;
}

QHash<QString, int> countOccurrences(const QStringList &names)
{
    QHash<QString, int> counts;
    counts.reserve(names.size());
    for (const QString &name : names)
        ++counts[name];
    return counts;
}

} // namespace

TerminalPkgActionMonitor::TerminalPkgActionMonitor(QObject *parent, int pollIntervalMs)
    : QThread(parent)
    , m_pollIntervalMs(pollIntervalMs)
{
}

TerminalPkgActionMonitor::~TerminalPkgActionMonitor()
{
    stop();
}

void TerminalPkgActionMonitor::stop()
{
    {
        QMutexLocker lock(&m_wakeMutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    requestInterruption();
    wait();
}

bool TerminalPkgActionMonitor::stopRequested() const
{
    return isInterruptionRequested();
}

int TerminalPkgActionMonitor::cacheBuildCount() const
{
    return m_cacheBuilds.load();
}

int TerminalPkgActionMonitor::pollCount() const
{
    return m_polls.load();
}

QStringList TerminalPkgActionMonitor::installedPackages() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_installedPackages;
}

void TerminalPkgActionMonitor::compareSets(const QStringList &before, const QStringList &now,
                                           QStringList *installed, QStringList *removed)
{
    QHash<QString, int> remainingBefore = countOccurrences(before);
    QHash<QString, int> remainingNow = countOccurrences(now);
    *installed = takeOccurrences(now, remainingBefore);
    *removed = takeOccurrences(before, remainingNow);
}

void TerminalPkgActionMonitor::run()
{
    // APT is set up and the first set read here rather than in the
    // constructor, which runs on the GUI thread: a cache build takes about a
    // second, and another thread may hold the cache for as long.
    LocalSoftwareManager initialiseApt;
    Q_UNUSED(initialiseApt)
    m_statusFile = dpkgStatusFile();
    if (!waitForFirstPoll())
        return;
    poll();
    while (pauseUntilNextPoll())
        poll();
}

void TerminalPkgActionMonitor::holdFirstPoll(int maxMs)
{
    QMutexLocker lock(&m_wakeMutex);
    m_firstPollHoldMs = maxMs;
}

void TerminalPkgActionMonitor::releaseFirstPoll()
{
    QMutexLocker lock(&m_wakeMutex);
    m_firstPollReleased = true;
    m_wake.wakeAll();
}

bool TerminalPkgActionMonitor::waitForFirstPoll()
{
    QMutexLocker lock(&m_wakeMutex);
    QDeadlineTimer deadline(m_firstPollHoldMs);
    while (!m_stopping && !m_firstPollReleased && !deadline.hasExpired())
        m_wake.wait(&m_wakeMutex, deadline);
    return !m_stopping;
}

bool TerminalPkgActionMonitor::pauseUntilNextPoll()
{
    QMutexLocker lock(&m_wakeMutex);
    if (!m_stopping)
        m_wake.wait(&m_wakeMutex, static_cast<unsigned long>(m_pollIntervalMs));
    return !m_stopping;
}

void TerminalPkgActionMonitor::poll()
{
    const DpkgStatusStamp stamp = DpkgStatusStamp::read(m_statusFile);
    bool haveSet = false;
    {
        QMutexLocker lock(&m_stateMutex);
        haveSet = !m_installedPackages.isEmpty();
        if (haveSet && stamp == m_stamp) {
            lock.unlock();
            ++m_polls;
            emit polled();
            return;
        }
    }
    const QStringList now = readInstalledSet();
    // The cache build left its freed pages with this thread's allocator
    // arena; hand them back, a read is rare.
    malloc_trim(0);
    // An empty set means the cache could not be read (or the walk was
    // stopped): keep the old set and its stamp, and try again next poll.
    if (!now.isEmpty() && !stopRequested()) {
        QStringList before;
        {
            QMutexLocker lock(&m_stateMutex);
            before = m_installedPackages;
            m_installedPackages = now;
            m_stamp = stamp;
        }
        // The first readable set is the baseline; nothing changed "since".
        if (haveSet) {
            QStringList installed;
            QStringList removed;
            compareSets(before, now, &installed, &removed);
            for (const QString &name : qAsConst(installed))
                emit terminalInstallPkg(name);
            for (const QString &name : qAsConst(removed))
                emit terminalRemovePkg(name);
        }
    }
    ++m_polls;
    emit polled();
}

QStringList TerminalPkgActionMonitor::readInstalledSet()
{
    QStringList names;
    PackageCacheSession session;
    if (!session.isReady() || stopRequested())
        return names;
    ++m_cacheBuilds;
    if (!session.open(false))
        return names;
    pkgCache *cache = session.cache();
    int visited = 0;
    for (pkgCache::PkgIterator package = cache->PkgBegin(); !package.end(); ++package) {
        if (++visited % kWalkStopCheckEvery == 0 && stopRequested())
            return QStringList();
        if (package->CurrentState == pkgCache::State::Installed)
            names.append(QString::fromUtf8(package.Name()));
    }
    _error->Discard();
    return names;
}
