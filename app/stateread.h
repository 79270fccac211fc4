#pragma once

#include "link/protocol/replies.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class UnitSession;

// Reads the connected unit's state afresh, as a scene is stored from it: the state dump is
// asked for only once no command awaits its acknowledgement, so that the unit's answer to that
// command comes first. Ends exactly once, with read() or failed().
class StateRead : public QObject
{
    Q_OBJECT

public:
    explicit StateRead(UnitSession &session, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                       QObject *parent = nullptr);

    void start();
    // Ends it now, as failed; nothing more is asked.
    void abort(const QString &why);

signals:
    void read(const protocol::StateDump &dump);
    void failed(const QString &why);

private:
    enum class Step { Idle, WaitingToAsk, Asked, Done };

    void whenFree();
    void fail(const QString &why);

    UnitSession &m_session;
    std::chrono::milliseconds m_timeout;
    Step m_step = Step::Idle;
    QTimer m_unitWait;
    QString m_waitingFor;
};
