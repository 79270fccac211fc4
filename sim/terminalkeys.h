#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
struct termios;

// Keys typed at the program's standard input: p or Space for the front panel, q to quit.
// A terminal in the foreground is switched to one key at a time without echo (Ctrl+C still
// works) and restored on destruction; a pipe is read as it comes, and its end is ignored.
class TerminalKeys : public QObject
{
    Q_OBJECT

public:
    explicit TerminalKeys(QObject *parent = nullptr);
    ~TerminalKeys() override;

    bool isInteractive() const { return m_savedTerminal != nullptr; }

signals:
    void frontPanelPressed();
    void quitPressed();

private:
    void readKeys();

    QSocketNotifier *m_notifier = nullptr;
    std::unique_ptr<termios> m_savedTerminal;
};
