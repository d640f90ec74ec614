/*
 * Runs a polling thread that asks the kernel, through SIOCGIFFLAGS on one reused datagram socket,
 * whether each watched interface is running. It emits a signal only when the combined verdict
 * changes. The socket is opened lazily, dropped after any failed query, and closed by the
 * destructor once the thread has ended. stop() and the pause between polls share a mutex and a
 * condition, so a stop wakes the pause at once.
 */
#include "net/NetcardPhyConCheck.h"

#include <QMutexLocker>
#include <QNetworkInterface>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

NetcardPhyConCheck::NetcardPhyConCheck(QObject *parent)
    : QThread(parent)
    , m_watchMachine(true)
{
}

NetcardPhyConCheck::NetcardPhyConCheck(const QStringList &interfaceNames, QObject *parent)
    : QThread(parent)
    , m_watchMachine(false)
    , m_interfaceNames(interfaceNames)
{
}

NetcardPhyConCheck::~NetcardPhyConCheck()
{
    // The thread must have ended before the socket is closed, since run() uses it without a lock.
    stop();
    wait();
    closeQuerySocket();
}

QStringList NetcardPhyConCheck::machineInterfaces()
{
    // Listed afresh each time (netlink on Linux): an interface that
    // appears later (a USB adapter, a Wi-Fi card switched on) is watched
    // from its first test on.
    QStringList names;
    for (const QNetworkInterface &card : QNetworkInterface::allInterfaces()) {
        if (!card.flags().testFlag(QNetworkInterface::IsLoopBack) && card.type() != QNetworkInterface::Loopback)
            names.append(card.name());
    }
    return names;
}

QStringList NetcardPhyConCheck::watchedInterfaces() const
{
    return m_watchMachine ? machineInterfaces() : m_interfaceNames;
}

bool NetcardPhyConCheck::interfaceIsUp(const QString &name)
{
    const QByteArray bytes = name.toLocal8Bit();
    // A longer name cannot name an interface; it would not fit the request.
    if (bytes.isEmpty() || bytes.size() >= IFNAMSIZ)
        return false;
    if (m_ioctlSocket < 0) {
        m_ioctlSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_ioctlSocket < 0)
            return false;
    }
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, bytes.constData(), size_t(bytes.size()));
    if (::ioctl(m_ioctlSocket, SIOCGIFFLAGS, &request) < 0) {
        closeQuerySocket();
        return false;
    }
    // IFF_RUNNING reflects an operational link, so a pulled cable reads as down even while the
    // interface is configured up.
    return (request.ifr_flags & IFF_RUNNING) != 0;
}

int NetcardPhyConCheck::linkState() const
{
    return m_linkState.load();
}

void NetcardPhyConCheck::setPollIntervalMs(int ms)
{
    m_pollIntervalMs = ms;
}

void NetcardPhyConCheck::stop()
{
    QMutexLocker lock(&m_stopMutex);
    m_stopping = true;
    m_stopCondition.wakeAll();
}

void NetcardPhyConCheck::run()
{
    do
        checkOnce();
    while (sleepUnlessStopped(m_pollIntervalMs));
}

void NetcardPhyConCheck::checkOnce()
{
    bool anyUp = false;
    // anyUp stays on the right of ||, so every interface is queried even after one is found up.
    for (const QString &name : watchedInterfaces())
        anyUp = interfaceIsUp(name) || anyUp; // every interface is queried, as the watch always did
    // The first check replaces Unknown, so one of the two signals always fires then; later checks
    // emit only on a change, so Linked followed by Linked emits nothing.
    const int previous = m_linkState.exchange(anyUp ? Linked : NotLinked);
    if (anyUp && previous != Linked)
        emit isLink();
    else if (!anyUp && previous != NotLinked)
        emit disLink();
}

bool NetcardPhyConCheck::sleepUnlessStopped(int ms)
{
    QMutexLocker lock(&m_stopMutex);
    // The flag is tested under the mutex, so a stop() that comes just before the wait is not lost.
    if (!m_stopping)
        m_stopCondition.wait(&m_stopMutex, ulong(ms));
    return !m_stopping;
}

void NetcardPhyConCheck::closeQuerySocket()
{
    if (m_ioctlSocket >= 0)
        ::close(m_ioctlSocket);
    m_ioctlSocket = -1;
}
