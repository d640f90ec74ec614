#pragma once

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Watches the physical link of the network interfaces once a second and
// signals a change: isLink() when at least one of them runs, disLink() when
// none does. The first verdict is always signalled. By default the
// interfaces are the machine's own non-loopback ones as the system lists
// them at each test (enp3s0, wlp2s0, ... and any that comes later), so a
// pulled cable or a Wi-Fi drop is noticed whatever the interfaces are
// called.
class NetcardPhyConCheck : public QThread
{
    Q_OBJECT

public:
    enum LinkState { Linked = 1, NotLinked = 2, Unknown = 3 };

    // Watches the machine's own interfaces.
    explicit NetcardPhyConCheck(QObject *parent = nullptr);
    // Watches the named interfaces only, in this order.
    explicit NetcardPhyConCheck(const QStringList &interfaceNames, QObject *parent = nullptr);
    ~NetcardPhyConCheck() override;

    // The machine's non-loopback interfaces, as the system lists them now.
    static QStringList machineInterfaces();
    // The interfaces the next test looks at.
    QStringList watchedInterfaces() const;

    // Whether the interface's IFF_RUNNING flag is set; a failed query
    // counts as down and reopens the query socket on the next test.
    bool interfaceIsUp(const QString &name);
    int linkState() const;
    void setPollIntervalMs(int ms);

    // Ends run() at its next pause; the destructor calls it and waits.
    void stop();

signals:
    void isLink();
    void disLink();

protected:
    void run() override;

private:
    void checkOnce();
    bool sleepUnlessStopped(int ms);
    void closeQuerySocket();

    const bool m_watchMachine;
    const QStringList m_interfaceNames;
    int m_ioctlSocket = -1;
    std::atomic<int> m_linkState{Unknown};
    int m_pollIntervalMs = 1000;
    QMutex m_stopMutex;
    QWaitCondition m_stopCondition;
    bool m_stopping = false;
};
