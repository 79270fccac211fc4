#include "sim/terminalkeys.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

TerminalKeys::TerminalKeys(QObject *parent)
    : QObject(parent)
{
    // Touching the settings of a terminal we do not own (a background job) would stop us.
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        auto saved = std::make_unique<termios>();
        if (::tcgetattr(STDIN_FILENO, saved.get()) == 0) {
            termios keyAtATime = *saved;
            keyAtATime.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            keyAtATime.c_cc[VMIN] = 1;
            keyAtATime.c_cc[VTIME] = 0;
            if (::tcsetattr(STDIN_FILENO, TCSANOW, &keyAtATime) == 0)
                m_savedTerminal = std::move(saved);
        }
    }
    // Started with standard input closed: there are no keys to read.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return;
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminalKeys::readKeys);
}

TerminalKeys::~TerminalKeys()
{
    if (m_savedTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, m_savedTerminal.get());
}

void TerminalKeys::readKeys()
{
    char keys[64];
    const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // End of input (or /dev/null): nothing more will come.
        m_notifier->setEnabled(false);
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        switch (keys[i]) {
        case 'p':
        case 'P':
        case ' ':
            emit frontPanelPressed();
            break;
        case 'q':
        case 'Q':
            emit quitPressed();
            break;
        default:
            break;
        }
    }
}
