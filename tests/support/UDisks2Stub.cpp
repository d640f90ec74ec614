/*
 * Runs python-dbusmock with the udisks2 template on the system bus and drives it through the mock
 * interface. start() waits until the UDisks2 name is registered. Each change is one blocking call
 * to AddFilesystem, SetMountPoints or RemoveFilesystem, passing the name and the mount-point list.
 */
#include "UDisks2Stub.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

namespace {
const char kService[] = "org.freedesktop.UDisks2";
const char kPath[] = "/org/freedesktop/UDisks2";
const char kMockInterface[] = "org.freedesktop.DBus.Mock";
}

UDisks2Stub::UDisks2Stub() = default;

UDisks2Stub::~UDisks2Stub()
{
    stop();
}

bool UDisks2Stub::start()
{
    // Only the error channel is forwarded; standard output stays with the process.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), QStringLiteral(SWC_TEST_SUPPORT_DIR "/udisks2_template.py")});
    if (!m_process.waitForStarted(5000))
        return false;
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms for up to 15 s and gives up as soon as the process has exited.
    while (timer.elapsed() < 15000 && m_process.state() == QProcess::Running) {
        if (bus && bus->isServiceRegistered(QString::fromLatin1(kService)))
            return true;
        QThread::msleep(50);
    }
    qWarning() << "UDisks2 stand-in did not appear on the bus";
    // A process that started but never took the name is stopped before returning false.
    stop();
    return false;
}

void UDisks2Stub::stop()
{
    stopChildProcess(m_process);
}

bool UDisks2Stub::addFilesystem(const QString &name, const QStringList &mountPoints)
{
    return callMock(QStringLiteral("AddFilesystem"), {name, mountPoints});
}

bool UDisks2Stub::setMountPoints(const QString &name, const QStringList &mountPoints)
{
    return callMock(QStringLiteral("SetMountPoints"), {name, mountPoints});
}

bool UDisks2Stub::removeFilesystem(const QString &name)
{
    return callMock(QStringLiteral("RemoveFilesystem"), {name});
}

bool UDisks2Stub::callMock(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kMockInterface), method);
    call.setArguments(arguments);
    // Waits at most 5 s; an error reply or a time-out is logged with the method name and gives
    // false.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "UDisks2 stand-in:" << method << reply.errorMessage();
        return false;
    }
    return true;
}
