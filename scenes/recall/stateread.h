#pragma once

#include "link/protocol/replies.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class UnitSession;

// Reads a connected unit's state afresh once its link is free: the state dump is asked for
// only once no command awaits its acknowledgement, so that the unit's answer to that command
// comes first and the dump is not taken for it. Ends exactly once, with read() or failed().
// The unit's answers are judged by the session (its watchdog, its state dump timeout); a limit
// of its own is given only by a front end whose session has none for a state dump.
class StateRead : public QObject
{
    Q_OBJECT

public:
    explicit StateRead(UnitSession &session, QObject *parent = nullptr);

    // How long the unit may take for each answer; none: as long as the session waits.
    void setTimeout(std::optional<std::chrono::milliseconds> timeout) { m_timeout = timeout; }

    void start();
    // Ends it now, as failed; nothing more is asked.
    void abort(const QString &why);
    bool isRunning() const { return m_step == Step::WaitingToAsk || m_step == Step::Asked; }

signals:
    void read(const protocol::StateDump &dump);
    void failed(const QString &why);

private:
    enum class Step { Idle, WaitingToAsk, Asked, Done };

    void whenFree();
    void waitFor(const QString &what);
    void fail(const QString &why);

    UnitSession &m_session;
    std::optional<std::chrono::milliseconds> m_timeout;
    Step m_step = Step::Idle;
    QTimer m_unitWait;
    QString m_waitingFor;
};
