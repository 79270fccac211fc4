#include "sim/terminalkeys.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#else
// Only the type's name is needed where there is no POSIX terminal.
struct termios
{
};
#endif

// Shared by the object and its reading thread, which may outlive the object while it waits for
// input that never comes; only the event loop's thread touches `owner`.
struct TerminalKeys::PortableReader
{
    QPointer<TerminalKeys> owner;
    std::thread thread;
};

TerminalKeys::Reader TerminalKeys::bestReader()
{
#ifdef Q_OS_UNIX
    return Reader::Terminal;
#else
    return Reader::Portable;
#endif
}

TerminalKeys::TerminalKeys([[maybe_unused]] Reader reader, std::FILE *input, QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (reader == Reader::Terminal) {
        openTerminal();
        return;
    }
#endif
    m_portable = std::make_shared<PortableReader>();
    m_portable->owner = this;
    // The thread keeps the shared part alive; every key goes to the event loop's thread.
    m_portable->thread = std::thread([shared = m_portable, input] {
        for (int key = std::fgetc(input); key != EOF; key = std::fgetc(input)) {
            QCoreApplication *application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(application, [shared, key] {
                const char typed = static_cast<char>(key);
                if (shared->owner)
                    shared->owner->takeKeys(&typed, 1);
            });
        }
    });
}

TerminalKeys::~TerminalKeys()
{
#ifdef Q_OS_UNIX
    if (m_savedTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, m_savedTerminal.get());
#endif
    if (m_portable) {
        m_portable->owner = nullptr;
        // A read cannot be interrupted portably: a thread still waiting for input is left to end
        // with the program.
        m_portable->thread.detach();
    }
}

void TerminalKeys::openTerminal()
{
#ifdef Q_OS_UNIX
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
#endif
}

void TerminalKeys::readKeys()
{
#ifdef Q_OS_UNIX
    char keys[64];
    const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // End of input (or /dev/null): nothing more will come.
        m_notifier->setEnabled(false);
        return;
    }
    takeKeys(keys, static_cast<long>(count));
#endif
}

void TerminalKeys::takeKeys(const char *keys, long count)
{
    for (long i = 0; i < count; ++i) {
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
