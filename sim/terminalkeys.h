#pragma once

#include <QObject>

#include <cstdio>
#include <memory>

class QSocketNotifier;
struct termios;

// Keys typed at the program's standard input: p or Space for the front panel, q to quit.
// On POSIX systems a terminal in the foreground is switched to one key at a time without echo
// (Ctrl+C still works) and restored on destruction; a pipe is read as it comes, and its end is
// ignored. The portable way, standard C++ alone: a thread reads the input as the system hands
// it over (from a terminal, a line at a time, after Enter).
class TerminalKeys : public QObject
{
    Q_OBJECT

public:
    enum class Reader { Terminal, Portable };
    static Reader bestReader();

    // input: what the portable reader reads (standard input unless a test says otherwise).
    explicit TerminalKeys(Reader reader = bestReader(), std::FILE *input = stdin, QObject *parent = nullptr);
    ~TerminalKeys() override;

    bool isInteractive() const { return m_savedTerminal != nullptr; }

signals:
    void frontPanelPressed();
    void quitPressed();

private:
    struct PortableReader;

    void openTerminal();
    void readKeys();
    void takeKeys(const char *keys, long count);

    QSocketNotifier *m_notifier = nullptr;
    std::unique_ptr<termios> m_savedTerminal;
    std::shared_ptr<PortableReader> m_portable;
};
