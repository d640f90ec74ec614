/*
 * Turns SIGUSR1 into a Qt signal through a socket pair. The handler writes a byte into s_fds[0], a
 * QSocketNotifier on s_fds[1] wakes the event loop, and handleSignal() drains the bytes and raises
 * the window. install() makes the pair, so listen() does nothing before it.
 */
#include "app/RaiseRequestHandler.h"

#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Static because a signal handler cannot reach an instance; -1 marks an end that is not open.
int RaiseRequestHandler::s_fds[2] = {-1, -1};

RaiseRequestHandler::RaiseRequestHandler(QObject *parent)
    : QObject(parent)
{
}

RaiseRequestHandler::~RaiseRequestHandler()
{
    // A request during shutdown must not end the process by the signal's
    // default action.
    ::signal(SIGUSR1, SIG_IGN);
    // The notifier goes before its descriptor is closed.
    delete m_notifier;
    for (int &fd : s_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool RaiseRequestHandler::install()
{
    // Both ends are non-blocking. The handler's write cannot stall the interrupted thread, and the
    // drain loop ends when the pair is empty instead of waiting.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
        return false;
    ::fcntl(s_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_fds[1], F_SETFL, O_NONBLOCK);

    struct sigaction action = {};
    action.sa_handler = &RaiseRequestHandler::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGUSR1, &action, nullptr) == 0;
}

void RaiseRequestHandler::listen()
{
    if (m_notifier || s_fds[1] < 0)
        return;
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &RaiseRequestHandler::handleSignal);
}

void RaiseRequestHandler::onSignal(int signalNumber)
{
    if (signalNumber != SIGUSR1)
        return;
    const char byte = 1;
    // Async-signal-safe; a full pipe means a raise is already pending.
    [[maybe_unused]] ssize_t written = ::write(s_fds[0], &byte, 1);
}

void RaiseRequestHandler::setWindow(QWidget *window)
{
    m_window = window;
}

void RaiseRequestHandler::handleSignal()
{
    char buffer[64];
    // Several signals before one wake-up leave several bytes, and one drain answers them with a
    // single raise.
    while (::read(s_fds[1], buffer, sizeof buffer) > 0) {
    }
    if (m_window) {
        m_window->activateWindow();
        m_window->showNormal();
    }
    emit raiseRequested();
}
