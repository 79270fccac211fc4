#pragma once

#include "link/protocol/replies.h"
#include "scenes/plan/recallplan.h"
#include "scenes/recall/stateread.h"
#include "scenes/show.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class UnitSession;

// What one unit is brought to by a recall (or an undo).
struct RecallTarget
{
    Levels levels;                // nullopt: the channel is left alone
    std::optional<protocol::Mode> mode; // sent after the levels when it differs
    QList<int> safe;              // recall-safe channels, from 1: never changed
    std::chrono::milliseconds fade{0};
    bool force = false;           // also to a unit that shows Local
};

struct RecallResult
{
    enum class Outcome { Recalled, SkippedLocal, Failed };

    Outcome outcome = Outcome::Failed;
    QString text; // what happened, for a person
    std::optional<protocol::StateDump> before;
    std::optional<protocol::StateDump> after;
    int levelsSent = 0;
    bool modeSent = false;
    QList<int> movedByOperator; // channels (from 1) whose fade the operator ended
    qint64 elapsedMs = 0;       // from the first command to the last acknowledgement
};

// One unit's recall through its session, which must be connected: reads the unit's state once
// its link is free (StateRead), keeps it (for undo) through the caller's keeper, sends
// the levels one command at a time (each acknowledged, a fade paced by its plan), the mode
// last, and reads the state back to compare. An operator's move of a channel through the same
// session ends that channel's part. Ends exactly once, with finished().
class UnitRecall : public QObject
{
    Q_OBJECT

public:
    // Keeps the unit's state before anything is sent, then calls `done` with an empty text, or
    // with why it could not; the recall sends nothing in that case.
    using Keeper = std::function<void(const protocol::StateDump &before, std::function<void(const QString &error)> done)>;

    UnitRecall(UnitSession &session, RecallTarget target, QObject *parent = nullptr);

    void setKeeper(Keeper keeper) { m_keeper = std::move(keeper); }
    // How long the unit may take for a state dump or an acknowledgement. None (the default):
    // the session judges, by its watchdog and its state dump timeout, as it does every command.
    void setTimeout(std::optional<std::chrono::milliseconds> timeout) { m_timeout = timeout; }

    void start();
    // Ends it now, as failed, sending nothing more.
    void abort(const QString &why);

    bool isFinished() const { return m_finished; }
    const RecallResult &result() const { return m_result; }

signals:
    void finished();

private:
    enum class Step { Idle, ReadingBefore, Keeping, Sending, ReadingAfter, Done };

    void readState(Step step);
    void stateRead(const protocol::StateDump &dump);
    void beforeRead(const protocol::StateDump &before);
    void makePlan(const protocol::StateDump &before);
    void beginSending();
    void sendNext();
    void compare(const protocol::StateDump &after);
    void finish(RecallResult::Outcome outcome, const QString &text);
    scenes::RecallPlan::Elapsed sinceStart() const;
    qint64 elapsedMs() const;

    UnitSession &m_session;
    RecallTarget m_target;
    Keeper m_keeper;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::unique_ptr<StateRead> m_stateRead;
    Step m_step = Step::Idle;
    std::unique_ptr<scenes::RecallPlan> m_plan;
    std::chrono::steady_clock::time_point m_startedAt;
    QTimer m_due;      // the plan's next step
    QTimer m_unitWait; // the acknowledgement, when a limit of its own is given
    bool m_finished = false;
    std::array<bool, scenes::ChannelCount> m_operatorMoved{};
    std::optional<qint64> m_firstCommandAt;
    RecallResult m_result;
};
