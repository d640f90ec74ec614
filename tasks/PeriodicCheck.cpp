#include "tasks/PeriodicCheck.h"

#include <QThread>
#include <QTimer>

#include <malloc.h>

PeriodicCheck::PeriodicCheck(std::function<void()> check, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_check(std::move(check))
    , m_intervalMs(intervalMs)
    , m_thread(new QThread)
    , m_timer(new QTimer)
{
    m_thread->setObjectName(QStringLiteral("periodic check"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    m_timer->moveToThread(m_thread);
    connect(m_timer, &QTimer::timeout, m_timer, [this] { runCheck(); }, Qt::DirectConnection);
    // The timer lives in the thread and goes with it.
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
}

PeriodicCheck::~PeriodicCheck()
{
    stop();
    delete m_thread;
}

void PeriodicCheck::holdFirstRun(int maxMs)
{
    if (!m_thread->isRunning() && !m_firstRunReleased)
        m_timer->setInterval(maxMs);
}

void PeriodicCheck::releaseFirstRun()
{
    m_firstRunReleased = true;
    if (m_stopped || !m_thread->isRunning())
        return;
    // Runs in the check thread, after any run there: a first run that has
    // already happened is not repeated.
    QMetaObject::invokeMethod(
        m_timer,
        [this, timer = m_timer] {
            if (m_runs.load() == 0 && timer->isActive())
                timer->start(0);
        },
        Qt::QueuedConnection);
}

void PeriodicCheck::start()
{
    if (m_stopped || m_thread->isRunning())
        return;
    if (m_firstRunReleased)
        m_timer->setInterval(0);
    m_thread->start();
    // Started from the thread's side: a timer can only be started there.
    QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void PeriodicCheck::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_thread->isRunning()) {
        m_thread->quit();
        m_thread->wait();
    } else {
        delete m_timer; // never moved into a running thread
    }
    m_timer = nullptr;
}

void PeriodicCheck::runNow()
{
    if (!m_stopped && m_thread->isRunning())
        QMetaObject::invokeMethod(m_timer, [timer = m_timer] { timer->start(0); }, Qt::QueuedConnection);
}

int PeriodicCheck::runCount() const
{
    return m_runs.load();
}

QThread *PeriodicCheck::checkThread() const
{
    return m_thread;
}

void PeriodicCheck::runCheck()
{
    m_check();
    ++m_runs;
    // The check reads the whole package cache and many store rows on this
    // thread; the allocator would keep the freed pages of its arena.
    malloc_trim(0);
    m_timer->start(m_intervalMs);
}
