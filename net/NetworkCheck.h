#pragma once

#include "net/NetcardPhyConCheck.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

// Tells whether the publishing service can be reached: keeps a TCP
// connection to the connectivity probe host and exchanges "register\n" with
// it every two seconds. isConnected() follows the first working exchange
// after anything else; disConnected() follows the fourth failed cycle in a
// row. A lost link (NetcardPhyConCheck) cuts a blocked exchange short.
class NetworkCheck : public QThread
{
    Q_OBJECT

public:
    enum ConnState { Connected = 1, Disconnected = 2, Unknown = 3 };

    struct Timing
    {
        int ioTimeoutMs = 3000;   // send, receive and connect, each
        int pauseMs = 2000;       // between exchanges and between cycles
    };

    static const int failuresBeforeDisconnected = 3;

    // Starts the link watch at once (on the machine's own interfaces, or
    // on the named ones); the owner starts this thread.
    NetworkCheck(const QString &probeHost, quint16 probePort, QObject *parent = nullptr);
    NetworkCheck(const QString &probeHost, quint16 probePort, const QStringList &interfaceNames,
                 QObject *parent = nullptr);
    ~NetworkCheck() override;

    void setTiming(const Timing &timing); // before start()
    NetcardPhyConCheck *netcard();
    int connState() const;
    // Ends run() promptly (a blocked exchange is cut short); the destructor
    // calls it and waits.
    void stop();

    // The first IPv4 address of a host name as dotted text; empty when it
    // does not resolve.
    static QString resolveIPv4(const QString &hostName);

signals:
    void isConnected();
    void disConnected();
    // A probe cycle has ended (its socket is closed).
    void probeCycleEnded();

protected:
    void run() override;

private slots:
    void netcardIsLink();
    void netcardDisLink();

private:
    void startLinkWatch();
    void runCycle();
    bool openProbeSocket();
    bool exchangeOnce();
    void closeProbeSocket();
    void shutdownProbeSocket();
    void reportSuccess();
    void countFailure();
    bool sleepUnlessStopped(int ms);
    bool isStopping();

    const QString m_probeHost;
    const quint16 m_probePort;
    Timing m_timing;
    NetcardPhyConCheck m_netcard;

    // The probe thread opens and closes the socket; the GUI thread may only
    // shut it down. The mutex keeps a shutdown off a closed (and perhaps
    // reused) descriptor.
    QMutex m_socketMutex;
    int m_probeSocket = -1;
    int m_failures = 0;
    QString m_probeAddress;
    std::atomic<int> m_connState{Unknown};

    QMutex m_stopMutex;
    QWaitCondition m_stopCondition;
    bool m_stopping = false;
};
