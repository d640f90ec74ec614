/*
 * Runs the worker script as a child process and gathers the UDP datagrams it sends back to a
 * loopback socket that the constructor binds to a port the system picks. start gives the child
 * that port as its last argument and the channel token in SWC_WORKER_TOKEN, so the socket must be
 * bound before start runs. send writes command lines to the child's standard input, and next,
 * until and untilFinal read datagrams, splitting each at ";" and taking off the last field as the
 * token. On destruction the child's input is closed so that it can end by itself, and it is killed
 * only if it does not.
 */
#include "WorkerProcess.h"

#include "tasks/AptChannelToken.h"

#include <QNetworkDatagram>

WorkerProcess::WorkerProcess()
    : m_token(QString::fromLatin1(AptChannelToken::generate().text()))
{
    // Port 0 asks the system for any free loopback port, which port() then reads back and start
    // hands to the script.
    m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
}

QString WorkerProcess::token() const
{
    return m_token;
}

WorkerProcess::~WorkerProcess()
{
    // A child that was never started or has already ended needs no shutdown, and waiting on it
    // would only return false.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    // Closing standard input first gives the worker 15 seconds to end on its own; only after that
    // is it killed, with 5 more seconds to reap it.
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool WorkerProcess::start(const QString &script, const QProcessEnvironment &env, const QStringList &prefix)
{
    // A copy keeps the caller's environment unchanged when the token is added.
    QProcessEnvironment withToken = env;
    withToken.insert(QStringLiteral("SWC_WORKER_TOKEN"), m_token);
    m_process.setProcessEnvironment(withToken);
    // The child's stdout and stderr go straight to the test's own, so its output shows in the test
    // log and nothing has to drain those pipes.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The first prefix entry is the program and the rest are its leading arguments; for
    // {"setpriv", "--reuid=65534", ..., "/usr/bin/python3", "-I"} the child is setpriv with
    // arguments "--reuid=65534", ..., "/usr/bin/python3", "-I", script, port.
    QStringList args = prefix.mid(1);
    args << script << QString::number(port());
    m_process.start(prefix.first(), args);
    return m_process.waitForStarted(10000);
}

void WorkerProcess::send(const QByteArray &line)
{
    // Each command goes out as one line, and the wait pushes it to the child before the caller
    // goes on to read replies.
    m_process.write(line + "\r\n");
    m_process.waitForBytesWritten(5000);
}

WorkerDatagram WorkerProcess::next(int timeoutMs)
{
    // A datagram already queued is read without waiting. A negative time-out is clamped to 0,
    // because waitForReadyRead(-1) would wait without limit.
    if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(qMax(timeoutMs, 0)))
        return {};
    const QByteArray data = m_socket.receiveDatagram().data();
    // Only the text before the first NUL byte is kept.
    const int zero = data.indexOf('\0');
    const QString text = QString::fromLatin1(zero < 0 ? data : data.left(zero));
    // A datagram "a;b;...;T" with 13 fields gives 12 fields plus token T; a single field stays in
    // fields and the token stays empty.
    WorkerDatagram datagram{text.split(QLatin1Char(';')), QString()};
    if (datagram.fields.size() > 1)
        datagram.token = datagram.fields.takeLast();
    return datagram;
}

QList<WorkerDatagram> WorkerProcess::untilFinal(const QStringList &commands, int timeoutMs)
{
    return until([&commands](const WorkerDatagram &d) {
        // With an empty commands list, the first final datagram of any command ends the wait.
        return d.isFinal() && (commands.isEmpty() || commands.contains(d.command()));
    }, timeoutMs);
}

void WorkerProcess::closeInput()
{
    m_process.closeWriteChannel();
}

bool WorkerProcess::waitForExit(int timeoutMs)
{
    // waitForFinished returns false for a process that is not running, so an ended child is
    // reported as exited before it gets that far.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

bool WorkerProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

quint16 WorkerProcess::port() const
{
    return m_socket.localPort();
}

qint64 WorkerProcess::pid() const
{
    return m_process.processId();
}

void WorkerProcess::kill()
{
    // Waiting after the kill lets the process be reaped, so that isRunning and waitForExit see the
    // end.
    m_process.kill();
    m_process.waitForFinished(5000);
}
