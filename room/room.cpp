/*
 * Builds one UnitLink per show unit and runs scene actions on them. An action is resolved from the
 * show file and accepted in act(), then run() starts a UnitRecall on each connected unit's session
 * and gathers their ends in a shared Run. m_running counts runs under way, and while it is above
 * zero every new action is refused; done is called at once on a refusal, otherwise when the last
 * unit has ended.
 */
#include "room/room.h"

#include "scenes/recall/undokeeper.h"

#include <QPointer>
#include <QStringList>

namespace {

// An action refused before any unit was worked.
Room::Outcome refused(const QString &why) { return {false, why, {}}; }

} // namespace

// Each link's log lines come back prefixed with its unit's name.
Room::Room(const QList<ShowUnit> &units, LinkKeeping keeping, const QString &showPath, QObject *parent)
    : QObject(parent)
    , m_showPath(showPath)
    , m_keeping(keeping)
{
    for (const ShowUnit &unit : units) {
        auto link = std::make_unique<UnitLink>(unit, keeping, this);
        const QString name = unit.name;
        connect(link.get(), &UnitLink::logLine, this,
                [this, name](const QString &line) { emit logLine(QStringLiteral("%1: %2").arg(name, line)); });
        m_links.push_back(std::move(link));
    }
}

Room::~Room() = default;

void Room::start()
{
    for (const auto &link : m_links)
        link->start();
}

void Room::stop()
{
    for (const auto &link : m_links)
        link->stop();
}

// The first link with that name, or nullptr when none has it.
UnitLink *Room::linkNamed(const QString &name) const
{
    for (const auto &link : m_links) {
        if (link->unit().name == name)
            return link.get();
    }
    return nullptr;
}

// A scene action of the show file, taken on and run on the room's units.
void Room::act(ResolvedAction resolved, Done done)
{
    if (m_showPath.isEmpty()) {
        done(refused(QStringLiteral("no show file: scenes, cues and undo need --show")));
        return;
    }
    // Checked before accept(), so a second action is turned away before it is taken on.
    if (m_running > 0) {
        done(refused(QStringLiteral("a recall is running")));
        return;
    }
    if (!resolved.action) {
        done(refused(resolved.refusal));
        return;
    }
    // Shared so that the after callback keeps the action alive until the run reports which units
    // recalled.
    auto action = std::make_shared<SceneAction>(std::move(*resolved.action));
    if (const Refusal refusal = action->accept()) {
        done(refused(*refusal));
        return;
    }
    run(action->units(), action->undoKeeper(), action->what(), std::move(done),
        [action](const QStringList &recalled) { action->finished(recalled); });
}

void Room::recallScene(const QString &name, std::optional<std::chrono::milliseconds> fade, Done done)
{
    // Without a show file an empty ResolvedAction goes to act(), so SceneActions is never asked
    // and act() gives the --show refusal.
    act(m_showPath.isEmpty() ? ResolvedAction{} : SceneActions::recall(m_showPath, name, SceneRequest{{}, fade, false}),
        std::move(done));
}

void Room::cue(CueMove move, Done done, const QString &jumpTo)
{
    act(m_showPath.isEmpty() ? ResolvedAction{} : SceneActions::cue(m_showPath, move, jumpTo, SceneRequest{}),
        std::move(done));
}

void Room::undo(Done done)
{
    act(m_showPath.isEmpty() ? ResolvedAction{} : SceneActions::undo(m_showPath, SceneRequest{}), std::move(done));
}

// One recall of a room: every unit at once on its own session, the results gathered.
struct Room::Run
{
    QString what;
    Done done;
    std::function<void(const QStringList &)> after;
    std::unique_ptr<UndoKeeper> keeper;
    std::vector<std::unique_ptr<UnitRecall>> recalls;
    QStringList lines;
    QList<UnitOutcome> units;
    QStringList recalled;
    int left = 0;
    bool ok = true;
};

void Room::run(const QList<UnitToRecall> &units, std::unique_ptr<UndoKeeper> keeper, const QString &what, Done done,
               std::function<void(const QStringList &recalled)> after)
{
    // Shared by every recall's finished handler through unitEnded, so it outlives run().
    auto run = std::make_shared<Run>();
    run->what = what;
    run->done = std::move(done);
    run->after = std::move(after);
    run->keeper = std::move(keeper);
    ++m_running;
    emit logLine(QStringLiteral("%1: recalling").arg(what));
    // Example: three units, one not connected: that one ends at once, leaving 2; the run ends when
    // both recalls have finished, with ok false.
    const auto unitEnded = [this, run](const QString &name, bool ok, const QString &text) {
        run->lines << QStringLiteral("%1: %2").arg(name, text);
        run->units.append({name, ok, text});
        run->ok = run->ok && ok;
        if (ok)
            run->recalled << name;
        if (--run->left > 0)
            return;
        // Lowered before after and done, so a done handler can start the next action.
        --m_running;
        if (run->after)
            run->after(run->recalled);
        emit logLine(QStringLiteral("%1: %2").arg(run->what, run->lines.join(QStringLiteral("; "))));
        // The recalls hold this run through their connections: they go, and the run with them.
        for (auto &recall : run->recalls)
            recall.release()->deleteLater();
        run->recalls.clear();
        run->done({run->ok, run->lines.join(u'\n'), run->units});
    };
    run->left = static_cast<int>(units.size());
    // No unit: the count is undone and done gets a refusal with no unit outcomes.
    if (run->left == 0) {
        --m_running;
        run->done(refused(QStringLiteral("%1: no unit to recall").arg(what)));
        return;
    }
    for (const UnitToRecall &unit : units) {
        UnitLink *link = linkNamed(unit.name);
        // A missing or down unit fails at once without a recall, and the others still run.
        if (!link || !link->isUp()) {
            unitEnded(unit.name, false, link ? QStringLiteral("not connected") : QStringLiteral("not in this room"));
            continue;
        }
        link->holdPolls(true);
        auto recall = std::make_unique<UnitRecall>(link->session(), unit.target);
        recall->setTimeout(m_keeping.timeout);
        if (run->keeper)
            recall->setKeeper(run->keeper->keeperFor(unit));
        UnitRecall *started = recall.get();
        const QString name = unit.name;
        // Queued, so the handler runs on a later turn of the event loop, never inside start() or
        // the recall's own emit; it lets the unit's polls go again before reporting.
        connect(started, &UnitRecall::finished, this, [started, name, unitEnded, link] {
            link->holdPolls(false);
            const RecallResult &result = started->result();
            unitEnded(name, result.outcome == RecallResult::Outcome::Recalled, result.text);
        }, Qt::QueuedConnection);
        run->recalls.push_back(std::move(recall));
        started->start();
    }
}
