#pragma once

#include "tasks/AptChannelToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QProcess;
class QUdpSocket;

// The link to the worker apt-get-bash.py, which runs the package tasks as
// root: the worker process, the token that proves its reports, and the
// datagram channel on 127.0.0.1 they arrive on. Everything that decides
// who may talk to the worker, or be heard as it, is here.
//
// The port is bound without sharing, and the worker is not started without
// it: its reports, token included, would go to whoever holds the port. Only
// datagrams that end in the running worker's token are passed on (with the
// token cut off); a new token is made for every worker start. The worker's
// output goes to the program's own stderr, never to a pipe nobody reads.
class AptWorkerLink : public QObject
{
    Q_OBJECT

public:
    // Debian's interpreter, by absolute path: the worker's relay never runs
    // whatever "python3" comes first on the user's search path.
    static const QString defaultInterpreter; // "/usr/bin/python3"

    // Binds the channel and starts the worker
    // "/usr/bin/python3 <program dir>/apt-get-bash.py <port>" with a new
    // token in its environment (SWC_WORKER_TOKEN). Port 0 takes any free port.
    explicit AptWorkerLink(quint16 port, QObject *parent = nullptr);
    ~AptWorkerLink() override;

    // Tests: the interpreter every worker started from now on runs with.
    static void setWorkerInterpreter(const QString &interpreter);

    // Writes one task line, binding the channel again and starting a new
    // worker when needed; -1 when it could not (failureReason() says why).
    qint64 writeLine(const QByteArray &line);
    // Why the channel or the worker failed last, for the pages.
    QString failureReason() const;

    bool isChannelOpen() const;
    // Started or starting.
    bool isWorkerRunning() const;
    quint16 port() const;

signals:
    // A datagram of the running worker, its token cut off.
    void datagramReceived(const QByteArray &bytes);
    // The channel could not be read.
    void channelFailed();
    // The running worker ended; the next line starts a new one.
    void workerEnded(int exitCode);

private:
    bool openChannel();
    void startWorker();
    bool ensureWorker();
    void discardWorker();
    void workerFinished(QProcess *process, int exitCode);
    void readDatagrams();

    QUdpSocket *m_socket = nullptr;
    QProcess *m_process = nullptr;
    AptChannelToken m_token;
    QString m_failureReason;
    quint64 m_droppedDatagrams = 0;
    quint16 m_port;
};
