#include "tasks/AptWorkerLink.h"

#include "base/Globals.h"
#include "tasks/TasksLog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUdpSocket>

namespace {

const char kTokenVariable[] = "SWC_WORKER_TOKEN";

// Starting python takes milliseconds; this only bounds a hung fork.
const int kWorkerStartTimeoutMs = 5000;

// Datagrams are handled in slices of this length; the rest waits for the
// next turn of the event loop, so a burst never stalls the GUI thread.
const qint64 kReadSliceMs = 20;

} // namespace

const QString AptWorkerLink::defaultInterpreter = QStringLiteral("/usr/bin/python3");

namespace {
QString workerInterpreter = AptWorkerLink::defaultInterpreter;
}

AptWorkerLink::AptWorkerLink(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    if (openChannel())
        startWorker();
}

AptWorkerLink::~AptWorkerLink()
{
    delete m_socket;
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->close();
        m_process->deleteLater();
    }
}

void AptWorkerLink::setWorkerInterpreter(const QString &interpreter)
{
    workerInterpreter = interpreter;
}

QString AptWorkerLink::failureReason() const
{
    return m_failureReason;
}

bool AptWorkerLink::isChannelOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

bool AptWorkerLink::isWorkerRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

quint16 AptWorkerLink::port() const
{
    return m_port;
}

bool AptWorkerLink::openChannel()
{
    if (isChannelOpen())
        return true;
    delete m_socket;
    m_socket = new QUdpSocket;
    connect(m_socket, &QUdpSocket::readyRead, this, &AptWorkerLink::readDatagrams);
    // Not shared: with the address reusable, another user's socket could
    // bind the same port and receive the worker's datagrams.
    if (m_socket->bind(QHostAddress::LocalHost, m_port, QAbstractSocket::DontShareAddress)) {
        if (m_port == 0)
            m_port = m_socket->localPort();   // any free port: the worker is told which
        return true;
    }
    qCDebug(tasksLog) << "APT task manager: cannot bind 127.0.0.1 port" << m_port << m_socket->errorString();
    m_failureReason = tr("无法接收软件任务的进度：本机端口 %1 已被其他程序占用").arg(m_port);
    return false;
}

void AptWorkerLink::startWorker()
{
    m_token = AptChannelToken::generate();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kTokenVariable), QString::fromLatin1(m_token.text()));
    QProcess *process = new QProcess;
    m_process = process;
    process->setProcessEnvironment(environment);
    // Its output goes where the program's own goes: a pipe that nobody
    // reads would fill during a long apt run and block the worker.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode) { workerFinished(process, exitCode); });
    process->start(workerInterpreter,
                   {programDir() + QStringLiteral("/apt-get-bash.py"), QString::number(m_port)},
                   QIODevice::ReadWrite);
}

bool AptWorkerLink::ensureWorker()
{
    // A worker that ended was already handled by workerFinished; one that
    // is not running here never started.
    if (m_process && m_process->state() == QProcess::NotRunning)
        discardWorker();
    if (!m_process)
        startWorker();
    // A missing interpreter may fail the start at once (NotRunning) or
    // only while it is being started.
    const bool started = m_process->state() == QProcess::Running
                         || (m_process->state() == QProcess::Starting
                             && m_process->waitForStarted(kWorkerStartTimeoutMs));
    if (!started) {
        qCDebug(tasksLog) << "APT task manager: cannot start the worker:" << m_process->errorString();
        m_failureReason = tr("无法启动软件任务进程");
        discardWorker();
        return false;
    }
    return true;
}

void AptWorkerLink::discardWorker()
{
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
}

void AptWorkerLink::workerFinished(QProcess *process, int exitCode)
{
    if (process != m_process)
        return;
    qCDebug(tasksLog) << "APT task manager: the worker ended with exit code" << exitCode;
    discardWorker();
    emit workerEnded(exitCode);
}

qint64 AptWorkerLink::writeLine(const QByteArray &line)
{
    if (!openChannel() || !ensureWorker())
        return -1;
    const qint64 written = m_process->write(line);
    if (written == -1)
        m_failureReason = tr("无法把任务交给软件任务进程");
    return written;
}

void AptWorkerLink::readDatagrams()
{
    // Reads what is pending, for at most one slice. Datagrams left over keep
    // the socket readable, so its notifier calls again on the next turn of
    // the event loop; reading only here (never from a timer) keeps the
    // socket's notification state consistent.
    QElapsedTimer slice;
    slice.start();
    while (m_socket->hasPendingDatagrams() && slice.elapsed() < kReadSliceMs) {
        const qint64 size = m_socket->pendingDatagramSize();
        QByteArray bytes(int(qMax<qint64>(size, 0)), '\0');
        const qint64 read = m_socket->readDatagram(bytes.data(), bytes.size());
        if (read < 0) {
            qCDebug(tasksLog) << "APT task manager: reading a datagram failed:" << m_socket->errorString();
            emit channelFailed();
            return;
        }
        bytes.truncate(int(read));
        if (!m_token.strip(&bytes)) {
            if (m_droppedDatagrams++ % 1000 == 0)
                qCDebug(tasksLog) << "APT task manager: datagram without the worker's token dropped ("
                                  << m_droppedDatagrams << "so far)";
            continue;
        }
        emit datagramReceived(bytes);
    }
}
