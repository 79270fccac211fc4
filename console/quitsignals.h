#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the event loop, so that the program can end
// cleanly (restore the terminal, close the connection) instead of dying inside a handler.
// One at a time in a program: the handlers are process-wide.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // How a signal reaches the event loop. On POSIX systems the handler writes its number down a
    // socket pair the event loop watches: seen at once. The portable way, standard C++ alone: the
    // handler only notes the number and a timer looks every PollMs milliseconds.
    enum class Delivery { SocketPair, Polling };
    static constexpr int PollMs = 100;
    static Delivery bestDelivery();

    explicit QuitSignals(Delivery delivery = bestDelivery(), QObject *parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return m_installed; }

signals:
    void quitRequested(int signalNumber);

private:
    bool installSocketPair();
    void installPolling();
    void readSignal();
    void pollSignal();

    QSocketNotifier *m_notifier = nullptr;
    QTimer m_poll;
    bool m_installed = false;
};
