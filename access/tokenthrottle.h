#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

// Slows down whoever guesses the operator token: every token presented from an address waits
// its turn, which comes once the delay of the last wrong one from that address has passed;
// a wrong one is answered only after a delay that doubles with each wrong one in a row (see
// httplimits). A right token resets the address. Nothing blocks: answers come from the event
// loop, and not at all once `context` is gone.
class TokenThrottle : public QObject
{
    Q_OBJECT

public:
    explicit TokenThrottle(QObject *parent = nullptr);

    // check: whether the token is the one, run when the address's turn comes; answer gets it.
    // frontEnd: who asks ("HTTP", "web"), for the log.
    void present(const QHostAddress &from, const QString &frontEnd, QObject *context, std::function<bool()> check,
                 std::function<void(bool right)> answer);

signals:
    // A wrong token from the address, as it is found wrong (before it is answered).
    void wrongToken(const QString &frontEnd, const QHostAddress &from);

private:
    struct Address
    {
        int wrong = 0;          // wrong tokens in a row
        qint64 blockedUntil = 0; // on m_clock, ms
        qint64 lastWrong = 0;
    };
    Address &addressOf(const QHostAddress &from, qint64 now);

    QElapsedTimer m_clock;
    QHash<QHostAddress, Address> m_addresses;
};
