#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUdpSocket>

// One datagram of the worker, split at ";" like the task manager does, with
// the trailing token field taken off.
struct WorkerDatagram
{
    QStringList fields;
    QString token;

    QString field(int index) const { return fields.value(index); }
    QString command() const { return field(0); }
    QString key() const { return field(1); }
    QString status() const { return field(2); }
    QString pausable() const { return field(7); }
    QString cancellable() const { return field(8); }
    QString message() const { return field(9); }
    bool isFinal() const { return status() != QLatin1String("inprogress"); }
};

// The real apt-get-bash.py with a UDP socket on a free loopback port that
// receives its datagrams. Like the task manager it hands the worker a
// channel token in SWC_WORKER_TOKEN.
class WorkerProcess final
{
public:
    WorkerProcess();
    ~WorkerProcess();

    QString token() const;

    // program/prefix: how to start the interpreter, e.g. {"python3"} or
    // {"setpriv", "--reuid=65534", ..., "/usr/bin/python3"}. By default
    // Debian's, as the task manager starts the worker (with python3-apt).
    bool start(const QString &script, const QProcessEnvironment &env,
               const QStringList &prefix = {QStringLiteral("/usr/bin/python3")});
    void send(const QByteArray &line);
    // The next datagram within timeoutMs; an empty one on time-out.
    WorkerDatagram next(int timeoutMs);
    // Datagrams up to and including the first final one whose command
    // is one of commands (empty: any command).
    QList<WorkerDatagram> untilFinal(const QStringList &commands, int timeoutMs);
    // Datagrams up to the first one that pred accepts (included).
    template <typename Pred>
    QList<WorkerDatagram> until(Pred pred, int timeoutMs)
    {
        QList<WorkerDatagram> seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const WorkerDatagram d = next(int(timeoutMs - timer.elapsed()));
            if (d.fields.isEmpty())
                break;
            seen.append(d);
            if (pred(d))
                break;
        }
        return seen;
    }
    bool isRunning() const;
    // Closes the worker's standard input, as when its program is gone.
    void closeInput();
    // True when the worker ended within timeoutMs.
    bool waitForExit(int timeoutMs);
    quint16 port() const;
    qint64 pid() const;
    // SIGKILL, as the system does to a process it must end at once.
    void kill();

private:
    QProcess m_process;
    QUdpSocket m_socket;
    QString m_token;
};
