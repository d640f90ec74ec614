/*
 * Starts python-dbusmock's polkitd template as a child process on whatever system bus this process
 * uses, and steers it by calling the template's Mock-interface methods on the authority object.
 * start() waits until the polkit name is registered on the bus. Each setter, query and release
 * afterwards is one blocking call through callMock(), which logs and returns false on any error
 * reply. The held-check methods let a test keep authorization calls pending and answer them in a
 * chosen order.
 */
#include "PolkitStub.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

namespace {
const char kPolkitName[] = "org.freedesktop.PolicyKit1";
const char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
const char kMockInterface[] = "org.freedesktop.DBus.Mock";
} // namespace

PolkitStub::PolkitStub() = default;

PolkitStub::~PolkitStub()
{
    stop();
}

qint64 PolkitStub::pid() const
{
    return m_process.processId();
}

bool PolkitStub::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startEndingWithTest(m_process, QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                         QStringLiteral("--template"),
                         QStringLiteral(SWC_TEST_SUPPORT_DIR "/polkitd_stepwise.py")});
    if (!m_process.waitForStarted(5000))
        return false;
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms for up to 15 s and gives up early when the child has exited; a null bus
    // interface only lets the time run out.
    while (timer.elapsed() < 15000) {
        if (bus && bus->isServiceRegistered(QString::fromLatin1(kPolkitName)))
            return true;
        if (m_process.state() != QProcess::Running)
            break;
        QThread::msleep(50);
    }
    qWarning() << "polkit stand-in did not appear on the bus";
    stop();
    return false;
}

void PolkitStub::stop()
{
    stopChildProcess(m_process);
}

bool PolkitStub::setAllowed(const QStringList &actionIds)
{
    return callMock(QStringLiteral("SetAllowed"), {actionIds});
}

bool PolkitStub::allowAll(bool allow)
{
    return callMock(QStringLiteral("AllowUnknown"), {allow});
}

bool PolkitStub::setChallenged(const QStringList &actionIds)
{
    return callMock(QStringLiteral("SetChallenged"), {actionIds});
}

QList<PolkitStub::Check> PolkitStub::checks(bool *ok)
{
    QVariant reply;
    QList<Check> found;
    const bool asked = callMock(QStringLiteral("CheckedActions"), {}, &reply);
    if (ok)
        *ok = asked;
    if (!asked)
        return found;
    // The reply is an array of (string, uint) structures, decoded field by field; a flags value of
    // 1 gives mayAsk true, 0 gives false.
    const QDBusArgument list = reply.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString actionId;
        uint flags = 0;
        list.beginStructure();
        list >> actionId >> flags;
        list.endStructure();
        // Flag 1: AllowUserInteraction.
        found.append(Check{actionId, (flags & 1u) != 0});
    }
    list.endArray();
    return found;
}

bool PolkitStub::clearChecks()
{
    return callMock(QStringLiteral("ClearCheckedActions"), {});
}

bool PolkitStub::holdChecks(bool hold)
{
    return callMock(QStringLiteral("SimulateHang"), {hold});
}

int PolkitStub::heldCheckCount()
{
    QVariant count;
    // A failed call yields -1, which cannot be mistaken for a real count.
    return callMock(QStringLiteral("HeldCheckCount"), {}, &count) ? count.toInt() : -1;
}

bool PolkitStub::waitForHeldChecks(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // A failed query counts as -1, so even a count of 0 is not met then and the wait runs to its
    // time-out.
    while (heldCheckCount() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool PolkitStub::releaseNewestCheck()
{
    QVariant released;
    return callMock(QStringLiteral("ReleaseNewestHangingCall"), {}, &released)
        && released.toBool();
}

bool PolkitStub::releaseOldestCheck()
{
    QVariant released;
    return callMock(QStringLiteral("ReleaseOldestHangingCall"), {}, &released)
        && released.toBool();
}

bool PolkitStub::releaseAllChecks()
{
    return callMock(QStringLiteral("ReleaseHangingCalls"), {});
}

bool PolkitStub::callMock(const QString &method, const QVariantList &arguments, QVariant *result)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPolkitName), QString::fromLatin1(kAuthorityPath),
        QString::fromLatin1(kMockInterface), method);
    message.setArguments(arguments);
    // Blocks for up to 5 s without running this process's event loop.
    const QDBusMessage reply = QDBusConnection::systemBus().call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "polkit stand-in" << method << "failed:" << reply.errorMessage();
        return false;
    }
    if (result)
        *result = reply.arguments().value(0);
    return true;
}
