/*
 * Runs one unit's recall as a chain of steps driven by signals. start() reads the state through a
 * fresh StateRead (ReadingBefore). beforeRead() builds the RecallPlan and, when a keeper is set
 * and there is work, waits in Keeping for it. sendNext() then sends one command per
 * acknowledgement and sleeps on m_due between fade steps. Once the plan is finished, the state is
 * read again (ReadingAfter) and compare() checks it against the target. Every path ends in
 * finish(), which stops the timers, ends any read, and emits finished() once.
 */
#include "scenes/recall/unitrecall.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"
#include "link/unitsession.h"

#include <QPointer>
#include <QStringList>

namespace {

QString modeText(protocol::Mode mode) { return mode == protocol::Mode::Remote ? QStringLiteral("Remote") : QStringLiteral("Local"); }

QString channelText(int index)
{
    // Indexes here count from 0 and channelName counts from 1, so index 0 gives the first
    // channel's name.
    const std::string_view name = protocol::channelName(index + 1);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString levelText(std::optional<int> position)
{
    if (!position)
        return QStringLiteral("no position");
    // A position p prints as the spoken level followed by p in brackets; a missing position prints
    // as "no position".
    return QStringLiteral("%1 [%2]").arg(QString::fromStdString(protocol::spokenLevel(*position))).arg(*position);
}

} // namespace

UnitRecall::UnitRecall(UnitSession &session, RecallTarget target, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_target(std::move(target))
{
    m_due.setSingleShot(true);
    // A precise timer keeps fade steps close to the times the plan gives them.
    m_due.setTimerType(Qt::PreciseTimer);
    m_unitWait.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &UnitRecall::sendNext);
    connect(&m_unitWait, &QTimer::timeout, this, [this] {
        // m_unitWait is only started when m_timeout holds a value, so this dereference has one.
        finish(RecallResult::Outcome::Failed, QStringLiteral("no acknowledgement within %1 ms").arg(m_timeout->count()));
    });
    connect(&m_session, &UnitSession::acknowledged, this, [this] {
        if (m_step == Step::Sending) {
            m_unitWait.stop();
            // Measured from the first command, so reading and keeping the state are left out;
            // after the last acknowledgement this holds the whole sending time.
            m_result.elapsedMs = elapsedMs() - m_firstCommandAt.value_or(0);
            sendNext();
        }
    });
    connect(&m_session, &UnitSession::lost, this, [this](const QString &why) { abort(why); });
    connect(&m_session, &UnitSession::levelMovedByOperator, this, [this](int index) {
        // Indexes out of range, and moves after the end, are ignored. The flag is set even before
        // a plan exists, so makePlan() can still treat the channel as safe.
        if (index < 0 || index >= scenes::ChannelCount || m_finished)
            return;
        m_operatorMoved[static_cast<std::size_t>(index)] = true;
        if (m_plan)
            m_plan->operatorMoved(index);
    });
}

scenes::RecallPlan::Elapsed UnitRecall::sinceStart() const { return std::chrono::steady_clock::now() - m_startedAt; }

qint64 UnitRecall::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart()).count();
}

void UnitRecall::start()
{
    if (!m_session.isConnected()) {
        finish(RecallResult::Outcome::Failed, QStringLiteral("not connected"));
        return;
    }
    readState(Step::ReadingBefore);
}

void UnitRecall::abort(const QString &why)
{
    finish(RecallResult::Outcome::Failed, why);
}

void UnitRecall::readState(Step step)
{
    m_step = step;
    if (m_stateRead)
        m_stateRead.release()->deleteLater(); // the one before: done with, but maybe still on the stack
    // A new StateRead is made for each read, so its one-shot read()/failed() pair belongs to this
    // step alone.
    m_stateRead = std::make_unique<StateRead>(m_session, this);
    m_stateRead->setTimeout(m_timeout);
    connect(m_stateRead.get(), &StateRead::read, this, &UnitRecall::stateRead);
    connect(m_stateRead.get(), &StateRead::failed, this,
            [this](const QString &why) { finish(RecallResult::Outcome::Failed, why); });
    m_stateRead->start();
}

void UnitRecall::stateRead(const protocol::StateDump &dump)
{
    // A dump arriving in any other step (Keeping, Sending, Done) is dropped.
    if (m_step == Step::ReadingBefore)
        beforeRead(dump);
    else if (m_step == Step::ReadingAfter)
        compare(dump);
}

void UnitRecall::beforeRead(const protocol::StateDump &before)
{
    m_result.before = before;
    // The before state stays in the result even when the unit is skipped.
    if (before.mode == protocol::Mode::Local && !m_target.force) {
        finish(RecallResult::Outcome::SkippedLocal, QStringLiteral("shows Local: not recalled"));
        return;
    }
    makePlan(before);
    // A unit already where the scene puts it is not touched, so there is nothing to undo.
    if (!m_keeper || m_plan->finished()) {
        beginSending();
        return;
    }
    // Nothing is sent while Keeping; only the keeper's done call moves the recall on.
    m_step = Step::Keeping;
    QPointer<UnitRecall> self(this);
    // The recall may be deleted or finished before the keeper answers, for instance while an
    // UndoKeeper save is still queued; both cases are checked.
    m_keeper(before, [self](const QString &error) {
        if (!self || self->m_finished)
            return;
        if (!error.isEmpty())
            self->finish(RecallResult::Outcome::Failed, QStringLiteral("not recalled: %1").arg(error));
        else
            self->beginSending();
    });
}

void UnitRecall::makePlan(const protocol::StateDump &before)
{
    // Safe channel numbers outside 1 to ChannelCount are dropped; safe {2} sets bit 1.
    std::bitset<scenes::ChannelCount> safe;
    for (int channel : m_target.safe) {
        if (channel >= 1 && channel <= scenes::ChannelCount)
            safe.set(static_cast<std::size_t>(channel - 1));
    }
    for (int index = 0; index < scenes::ChannelCount; ++index) {
        // A channel the operator moved while the state was read stays where the operator put it.
        if (m_operatorMoved[static_cast<std::size_t>(index)])
            safe.set(static_cast<std::size_t>(index));
    }
    std::optional<protocol::Mode> mode;
    if (m_target.mode)
        mode = *m_target.mode;
    // The plan gets the unit's current positions and mode as well as the target, so it can tell
    // what already matches.
    m_plan = std::make_unique<scenes::RecallPlan>(before.positions, m_target.levels, safe, m_target.fade, mode, before.mode);
}

void UnitRecall::beginSending()
{
    m_step = Step::Sending;
    // The plan's clock starts here, after the keeper, so a fade's timing does not include the
    // save.
    m_startedAt = std::chrono::steady_clock::now();
    sendNext();
}

void UnitRecall::sendNext()
{
    // This is called by beginSending, by the due timer and by each acknowledgement. While a
    // command is unacknowledged the session is not free, and the next acknowledgement calls this
    // again.
    if (m_step != Step::Sending || !m_session.isFree())
        return;
    const std::optional<scenes::RecallCommand> command = m_plan->next(sinceStart());
    if (command) {
        // The unit went to Local meanwhile (its front panel): a level would be refused.
        if (m_session.shown().showsLocal() && !m_target.force) {
            finish(RecallResult::Outcome::Failed, QStringLiteral("switched to Local during the recall"));
            return;
        }
        if (!m_firstCommandAt)
            m_firstCommandAt = elapsedMs();
        // Restarted for each command, so the limit applies to each acknowledgement.
        if (m_timeout)
            m_unitWait.start(*m_timeout);
        const auto inLocal = m_target.force ? UnitSession::InLocal::Send : UnitSession::InLocal::Refuse;
        // A command holds either a LevelCommand or a protocol::Mode; anything that is not a level
        // is sent as the mode.
        if (const auto *level = std::get_if<scenes::LevelCommand>(&*command)) {
            ++m_result.levelsSent;
            m_session.setLevel(level->channel, level->position, inLocal);
        } else {
            m_result.modeSent = true;
            m_session.changeMode(std::get<protocol::Mode>(*command));
        }
        return;
    }
    // No command now and none left: read the state back to compare.
    if (m_plan->finished()) {
        readState(Step::ReadingAfter);
        return;
    }
    // Nothing due yet: for example, a step due at 250.3 ms with 200 ms gone gives a 50.3 ms wait,
    // rounded up to 51 so the timer never fires early; a negative wait becomes 0.
    const auto wait = *m_plan->nextDueAt() - sinceStart();
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait);
    m_due.start(std::max(waitMs, std::chrono::milliseconds::zero()));
}

void UnitRecall::compare(const protocol::StateDump &after)
{
    m_result.after = after;
    QStringList differences;
    for (int index = 0; index < scenes::ChannelCount; ++index) {
        const auto i = static_cast<std::size_t>(index);
        // Channels left alone, recall-safe in the target, or moved by the operator are not
        // compared.
        if (!m_target.levels[i] || m_target.safe.contains(index + 1) || m_operatorMoved[i])
            continue;
        if (after.positions[i] != m_target.levels[i])
            differences << QStringLiteral("%1 at %2, not %3")
                               .arg(channelText(index), levelText(after.positions[i]), levelText(m_target.levels[i]));
    }
    if (m_target.mode && after.mode != *m_target.mode)
        differences << QStringLiteral("mode %1, not %2").arg(modeText(after.mode), modeText(*m_target.mode));
    for (int index = 0; index < scenes::ChannelCount; ++index) {
        if (m_operatorMoved[static_cast<std::size_t>(index)])
            m_result.movedByOperator << index + 1;
    }
    if (!differences.isEmpty()) {
        finish(RecallResult::Outcome::Failed, QStringLiteral("the unit reports %1").arg(differences.join(QStringLiteral(", "))));
        return;
    }
    QString text;
    // Three levels give "recalled: 3 level commands"; one level and a mode give "recalled: 1 level
    // command and mode Remote".
    if (m_result.levelsSent == 0 && !m_result.modeSent)
        text = QStringLiteral("recalled: already there, nothing sent");
    else
        text = QStringLiteral("recalled: %1 level command%2%3")
                   .arg(m_result.levelsSent)
                   .arg(m_result.levelsSent == 1 ? QString() : QStringLiteral("s"))
                   .arg(m_result.modeSent ? QStringLiteral(" and mode %1").arg(modeText(after.mode)) : QString());
    if (!m_result.movedByOperator.isEmpty()) {
        QStringList names;
        for (int channel : m_result.movedByOperator)
            names << channelText(channel - 1);
        text += QStringLiteral("; left where the operator moved it: %1").arg(names.join(QStringLiteral(", ")));
    }
    finish(RecallResult::Outcome::Recalled, text);
}

void UnitRecall::finish(RecallResult::Outcome outcome, const QString &text)
{
    // A second finish, from the timer, a lost link or a read's failure, does nothing, so
    // finished() is emitted once.
    if (m_finished)
        return;
    m_finished = true;
    m_step = Step::Done;
    m_due.stop();
    m_unitWait.stop();
    // The read's failed signal comes back into finish() and stops at the m_finished check set
    // above.
    if (m_stateRead)
        m_stateRead->abort(text);
    m_result.outcome = outcome;
    m_result.text = text;
    emit finished();
}
