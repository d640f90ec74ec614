#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Brings the main window forward when the process receives SIGUSR1 (sent
// by a second instance). The signal handler only writes a byte into a
// socket pair; the window is touched later, from the event loop.
class RaiseRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit RaiseRequestHandler(QObject *parent = nullptr);
    ~RaiseRequestHandler() override;

    bool install();

signals:
    void raiseRequested();

private slots:
    void handleSignal();

private:
    static void onSignal(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
    static int s_fds[2];
};
