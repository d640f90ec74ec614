#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

// Brings the main window forward when the process receives SIGUSR1 (sent
// by a second instance). The signal handler only writes a byte into a
// socket pair; the window is touched later, from the event loop.
//
// The handler is installed first thing at start-up, because a second
// instance can find this one while it is still starting: a request that
// arrives before the window exists waits in the socket pair until
// listen() hands it to the event loop.
class RaiseRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit RaiseRequestHandler(QObject *parent = nullptr);
    ~RaiseRequestHandler() override;

    // Catches SIGUSR1; needs no event loop yet.
    bool install();
    // Starts answering requests, including any that arrived before.
    void listen();
    // The window brought forward; none: only raiseRequested() is emitted.
    void setWindow(QWidget *window);

signals:
    void raiseRequested();

private slots:
    void handleSignal();

private:
    static void onSignal(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
    QPointer<QWidget> m_window;
    static int s_fds[2];
};
