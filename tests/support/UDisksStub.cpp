/*
 * Runs a python-dbusmock server on the system bus with a UDisks template and drives it through the
 * mock's control interface. start() launches python3 -m dbusmock, then polls the bus until the
 * UDisks service name is registered. It gives up after 15 s or as soon as the process exits, and
 * stops the child on failure. addDevice, changeDevice and removeDevice each pass their arguments,
 * in order, as one blocking D-Bus call to a method of the org.freedesktop.DBus.Mock interface on
 * the service's root object. The bus must already be running before start(), and the destructor
 * stops the process.
 */
#include "UDisksStub.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

namespace {
const char kService[] = "org.freedesktop.UDisks";
const char kPath[] = "/org/freedesktop/UDisks";
const char kMockInterface[] = "org.freedesktop.DBus.Mock";
}

UDisksStub::UDisksStub() = default;

UDisksStub::~UDisksStub()
{
    stop();
}

bool UDisksStub::start()
{
    // Only stderr is forwarded, so the mock's error output shows in the test log while stdout
    // stays with QProcess.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), QStringLiteral(SWC_TEST_SUPPORT_DIR "/udisks1_template.py")});
    if (!m_process.waitForStarted(5000))
        return false;
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    QElapsedTimer timer;
    timer.start();
    // Checking state() ends the wait as soon as python3 exits, instead of spending the full 15 s.
    while (timer.elapsed() < 15000 && m_process.state() == QProcess::Running) {
        if (bus && bus->isServiceRegistered(QString::fromLatin1(kService)))
            return true;
        QThread::msleep(50);
    }
    qWarning() << "UDisks stand-in did not appear on the bus";
    stop();
    return false;
}

void UDisksStub::stop()
{
    stopChildProcess(m_process);
}

bool UDisksStub::addDevice(const QString &name, const QString &connection, const QStringList &mountPaths,
                           bool optical, bool mounted, bool announce)
{
    return callMock(QStringLiteral("AddDevice"), {name, connection, mountPaths, optical, mounted, announce});
}

bool UDisksStub::changeDevice(const QString &name, const QStringList &mountPaths, bool mounted)
{
    return callMock(QStringLiteral("ChangeDevice"), {name, mountPaths, mounted});
}

bool UDisksStub::removeDevice(const QString &name)
{
    return callMock(QStringLiteral("RemoveDevice"), {name});
}

bool UDisksStub::callMock(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kMockInterface), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    // An error reply or the 5 s timeout both count as failure, and the mock's error text is logged
    // with the method name.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "UDisks stand-in:" << method << reply.errorMessage();
        return false;
    }
    return true;
}
