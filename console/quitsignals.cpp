/*
 * Installs SIGINT and SIGTERM handlers that hand the signal number to the event loop, where
 * quitRequested is emitted. With the socket pair, the handler writes one byte that a
 * QSocketNotifier wakes on; with polling, it stores the number in a sig_atomic_t that a timer
 * reads. The constructor tries the socket pair first and falls back to polling, and the destructor
 * restores the default handlers and tears down the pair.
 */
#include "console/quitsignals.h"

#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int QuitSignalNumbers[] = {SIGINT, SIGTERM};

// Handlers may only do async-signal-safe things.
volatile std::sig_atomic_t noticedSignal = 0;

void noteSignal(int signalNumber)
{
    noticedSignal = signalNumber;
    // Where a handler is reset after each call (the standard allows it), set it again.
    std::signal(signalNumber, noteSignal);
}

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void writeSignal(int signalNumber)
{
    // Signal numbers fit one byte; write is async-signal-safe, and its result is ignored because a
    // handler has no way to report failure.
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
#endif

} // namespace

QuitSignals::Delivery QuitSignals::bestDelivery()
{
#ifdef Q_OS_UNIX
    return Delivery::SocketPair;
#else
    return Delivery::Polling;
#endif
}

QuitSignals::QuitSignals(Delivery delivery, QObject *parent)
    : QObject(parent)
{
    if (delivery == Delivery::SocketPair && installSocketPair())
        return;
    installPolling();
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    // Default handlers go back before the pair is closed, so no handler writes to a closed
    // descriptor.
    for (int signalNumber : QuitSignalNumbers)
        std::signal(signalNumber, SIG_DFL);
    m_poll.stop();
#ifdef Q_OS_UNIX
    if (m_notifier) {
        delete m_notifier;
        m_notifier = nullptr;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
#endif
}

bool QuitSignals::installSocketPair()
{
#ifdef Q_OS_UNIX
    // Non-blocking, so a full buffer drops the byte instead of blocking the handler; close-on-exec
    // keeps the pair out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : QuitSignalNumbers)
        ::sigaction(signalNumber, &action, nullptr);
    m_installed = true;
    return true;
#else
    return false;
#endif
}

void QuitSignals::installPolling()
{
    noticedSignal = 0;
    for (int signalNumber : QuitSignalNumbers)
        std::signal(signalNumber, noteSignal);
    connect(&m_poll, &QTimer::timeout, this, &QuitSignals::pollSignal);
    m_poll.start(PollMs);
    m_installed = true;
}

void QuitSignals::readSignal()
{
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    if (::read(signalPipe[0], &byte, 1) == 1)
        emit quitRequested(byte);
#endif
}

void QuitSignals::pollSignal()
{
    const int signalNumber = noticedSignal;
    // Zero means no signal has been noted, since every real signal number is nonzero.
    if (signalNumber == 0)
        return;
    noticedSignal = 0;
    emit quitRequested(signalNumber);
}
