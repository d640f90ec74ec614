/*
 * Runs a probe thread that resolves the probe host, holds a TCP connection to it and repeats a
 * small send-and-receive exchange, while an owned NetcardPhyConCheck watches the physical link.
 * Each cycle ends when the exchange fails or a stop comes. Cycles that end without a stop count as
 * failures, and only changes of the shared connection state emit signals. stop() sets a flag under
 * a mutex, wakes the pause and shuts the socket down so blocked calls return; only the probe
 * thread closes the socket.
 */
#include "net/NetworkCheck.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// "register\n" and its terminating NUL: the probe host expects 10 bytes.
const char kProbeMessage[] = "register\n";
// sizeof includes the NUL, giving the 10 bytes that are sent.
const size_t kProbeMessageSize = sizeof kProbeMessage;
const size_t kReplyBufferSize = 100;

void setTimeout(int socket, int option, int ms)
{
    struct timeval value;
    // 3000 ms becomes 3 s and 0 µs; 2500 ms becomes 2 s and 500000 µs.
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}

} // namespace

NetworkCheck::NetworkCheck(const QString &probeHost, quint16 probePort, QObject *parent)
    : QThread(parent)
    , m_probeHost(probeHost)
    , m_probePort(probePort)
{
    startLinkWatch();
}

NetworkCheck::NetworkCheck(const QString &probeHost, quint16 probePort, const QStringList &interfaceNames,
                           QObject *parent)
    : QThread(parent)
    , m_probeHost(probeHost)
    , m_probePort(probePort)
    , m_netcard(interfaceNames)
{
    startLinkWatch();
}

void NetworkCheck::startLinkWatch()
{
    connect(&m_netcard, &NetcardPhyConCheck::isLink, this, &NetworkCheck::netcardIsLink);
    connect(&m_netcard, &NetcardPhyConCheck::disLink, this, &NetworkCheck::netcardDisLink);
    // The link watch starts with construction, independent of this thread's start().
    m_netcard.start(QThread::InheritPriority);
}

NetworkCheck::~NetworkCheck()
{
    // The probe thread is stopped and joined first, then the link watch.
    stop();
    wait();
    m_netcard.stop();
    m_netcard.wait();
}

void NetworkCheck::setTiming(const Timing &timing)
{
    m_timing = timing;
}

NetcardPhyConCheck *NetworkCheck::netcard()
{
    return &m_netcard;
}

int NetworkCheck::connState() const
{
    return m_connState.load();
}

void NetworkCheck::stop()
{
    {
        QMutexLocker lock(&m_stopMutex);
        m_stopping = true;
        m_stopCondition.wakeAll();
    }
    // Done outside the stop mutex: shutting the socket down makes a blocked send or recv return at
    // once instead of waiting out ioTimeoutMs.
    shutdownProbeSocket();
}

QString NetworkCheck::resolveIPv4(const QString &hostName)
{
    const QByteArray name = hostName.toUtf8();
    if (name.isEmpty())
        return QString();
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    // The cast holds because the hints asked for AF_INET only; the first result is the one used.
    const auto *address = reinterpret_cast<const struct sockaddr_in *>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    return ok ? QString::fromLatin1(text) : QString();
}

void NetworkCheck::run()
{
    while (!isStopping()) {
        runCycle();
        emit probeCycleEnded();
        if (!sleepUnlessStopped(m_timing.pauseMs))
            break;
    }
    closeProbeSocket();
}

void NetworkCheck::runCycle()
{
    // Resolved each cycle, so a change of the host's address is followed.
    m_probeAddress = resolveIPv4(m_probeHost);
    if (m_probeAddress.isEmpty()) {
        countFailure();
        return;
    }
    if (openProbeSocket()) {
        // The connection is kept while exchanges succeed, one every pauseMs, and the failure count
        // is cleared again after each pause.
        while (!isStopping() && exchangeOnce()) {
            reportSuccess();
            if (!sleepUnlessStopped(m_timing.pauseMs))
                break;
            m_failures = 0;
        }
    }
    // A stop is not a failure; any other end of the cycle, including a failed resolve path's
    // connect or a broken exchange, counts one.
    if (!isStopping())
        countFailure();
    closeProbeSocket();
}

bool NetworkCheck::openProbeSocket()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // On Linux the send time-out also bounds connect(): a host that drops
    // the handshake cannot hold the cycle for minutes.
    setTimeout(probe, SO_SNDTIMEO, m_timing.ioTimeoutMs);
    setTimeout(probe, SO_RCVTIMEO, m_timing.ioTimeoutMs);
    {
        QMutexLocker lock(&m_socketMutex);
        // Published before connect() so that stop() or a lost link can shut it down while it is in
        // use.
        m_probeSocket = probe;
    }
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_probePort);
    // On a bad address the socket stays open until runCycle() closes it.
    if (::inet_pton(AF_INET, m_probeAddress.toLatin1().constData(), &address.sin_addr) != 1)
        return false;
    return ::connect(probe, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) == 0;
}

bool NetworkCheck::exchangeOnce()
{
    // Only this thread closes the socket, so it may be used unlocked here.
    // MSG_NOSIGNAL: a probe host that resets the connection must not end
    // the program with SIGPIPE.
    if (::send(m_probeSocket, kProbeMessage, kProbeMessageSize, MSG_NOSIGNAL) < 1)
        return false;
    char reply[kReplyBufferSize];
    // Any byte counts as an answer; 0 means the host closed the connection and -1 a timeout or
    // error.
    return ::recv(m_probeSocket, reply, sizeof reply, 0) >= 1;
}

void NetworkCheck::closeProbeSocket()
{
    QMutexLocker lock(&m_socketMutex);
    if (m_probeSocket >= 0)
        ::close(m_probeSocket);
    m_probeSocket = -1;
}

void NetworkCheck::shutdownProbeSocket()
{
    QMutexLocker lock(&m_socketMutex);
    if (m_probeSocket >= 0)
        ::shutdown(m_probeSocket, SHUT_RDWR);
}

void NetworkCheck::reportSuccess()
{
    m_failures = 0;
    // Only a change to Connected emits, so a run of good exchanges signals once.
    if (m_connState.exchange(Connected) != Connected)
        emit isConnected();
}

void NetworkCheck::countFailure()
{
    // With failuresBeforeDisconnected at 3, failures 1 to 3 return here; the fourth sets
    // Disconnected and resets the count to 0.
    if (++m_failures <= failuresBeforeDisconnected)
        return;
    m_failures = 0;
    if (m_connState.exchange(Disconnected) != Disconnected)
        emit disConnected();
}

void NetworkCheck::netcardIsLink()
{
}

void NetworkCheck::netcardDisLink()
{
    // Runs in the thread this object lives in. shutdown, not close, leaves the descriptor to the
    // probe thread while making its blocked call fail at once.
    shutdownProbeSocket();
}

bool NetworkCheck::sleepUnlessStopped(int ms)
{
    QMutexLocker lock(&m_stopMutex);
    // The flag is checked under the mutex so that a stop just before the wait is not missed.
    if (!m_stopping)
        m_stopCondition.wait(&m_stopMutex, ulong(ms));
    return !m_stopping;
}

bool NetworkCheck::isStopping()
{
    QMutexLocker lock(&m_stopMutex);
    return m_stopping;
}
