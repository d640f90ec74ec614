/*
 * Runs a given check on its own thread: once right after start(), then again intervalMs after each
 * run ends, driven by a single-shot timer that lives in that thread. Once stop() has run, start()
 * never starts it again.
 */
#include "ui/PeriodicCheck.h"

#include <QThread>
#include <QTimer>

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
    // Direct, so the check runs on the check thread that emits the timeout, not on the owner's
    // thread.
    connect(m_timer, &QTimer::timeout, m_timer, [this] { runCheck(); }, Qt::DirectConnection);
    // The timer lives in the thread and goes with it.
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
}

PeriodicCheck::~PeriodicCheck()
{
    stop();
    delete m_thread;
}

void PeriodicCheck::start()
{
    if (m_stopped || m_thread->isRunning())
        return;
    m_thread->start();
    // Started from the thread's side: a timer can only be started there.
    QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void PeriodicCheck::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Waiting for the thread means no check is still running when stop returns.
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
    // Rearmed only after the check returns, so runs never overlap and the interval counts from
    // each run's end.
    m_timer->start(m_intervalMs);
}
