#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A program directory whose apt-get-bash.py is a small stand-in: it records
// the task lines it receives and answers them with scripted datagrams. The
// constructor points programDir() at it; a task manager built afterwards
// starts the stand-in on a free loopback port (port()).
class StandInWorker final
{
public:
    StandInWorker();
    ~StandInWorker();

    bool isValid() const;
    QString path() const;
    quint16 port() const;

    // The lines received so far, without CR LF ("NO-CRLF:" marks a line that
    // did not end in CR LF).
    QStringList received() const;
    // Waits until at least count lines arrived; false on time-out.
    bool waitForLines(int count, int timeoutMs = 5000) const;

    // For each exact task line, the datagrams the stand-in answers with.
    bool setResponses(const QMap<QString, QStringList> &responses) const;
    // Makes the stand-in write 1 MiB to stdout and stderr for every line.
    bool setNoisy(bool noisy) const;
    // Sends a datagram to the port as the worker would: followed by ";" and
    // the token that the running stand-in got (put before a zero byte in
    // the datagram, where the manager stops reading).
    void send(const QByteArray &datagram) const;
    // Sends the bytes as they are, as anyone on the machine could.
    void sendRaw(const QByteArray &bytes) const;
    // The token and process id of the running stand-in (empty / 0 until it
    // has written them; a restarted stand-in replaces them).
    QByteArray token() const;
    qint64 pid() const;
    // Waits until a stand-in other than the one with the given id runs.
    bool waitForNewWorker(qint64 oldPid, int timeoutMs = 10000) const;

    static quint16 freeUdpPort();

private:
    QByteArray fileBeside(const QString &name) const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_valid = false;
};
