// A scene recall's plan for one unit, driven the way a unit takes it: one command at a time,
// each acknowledged after the unit's own time, and the caller waiting on the plan's timer when
// nothing is due. The clock is the test's, so a two-second fade runs in no time.
#include "scenes/plan/recallplan.h"

#include <QTest>

#include <cmath>
#include <random>

using namespace scenes;
using namespace std::chrono_literals;
using Elapsed = RecallPlan::Elapsed;
using std::chrono::milliseconds;

namespace {

using Positions = std::array<int, ChannelCount>;
using Targets = std::array<std::optional<int>, ChannelCount>;

// One recall case. A target of nullopt means the scene leaves that channel alone, and movedChannel
// -1 means the operator touches nothing. ack is how long the unit takes before it can take the
// next command. mode is the scene's mode, if it has one, and unitMode is the mode the unit already
// has.
struct Recall
{
    Positions start{};
    Targets targets{};
    std::bitset<ChannelCount> safe{};
    milliseconds fade{};
    milliseconds ack{};
    int movedChannel = -1;
    milliseconds movedAt{};
    std::optional<protocol::Mode> mode{};
    protocol::Mode unitMode = protocol::Mode::Remote;

    // A channel is due to move only if it is not recall-safe, has a target, and that target
    // differs from its start. For example, start 52 and target 52 gives false, so such a channel
    // must get no command at all.
    bool changes(int channel) const
    {
        return !safe[channel] && targets[channel] && *targets[channel] != start[channel];
    }
};

struct Sent
{
    // Test-clock time at which drive handed the command out.
    Elapsed at;
    RecallCommand command;
};

struct Run
{
    std::vector<Sent> sent;
    QString fault;
};

// Simulates a unit taking the plan. The plan is asked for a command at the current time. A command
// is recorded and the clock moves on by one acknowledgement. Otherwise the clock jumps to the time
// the plan names. The operator's move is applied on the first round at or after its moment. A plan
// that stops naming times while unfinished, names a time already passed, or runs past the round
// cap comes back as a fault, so the test fails instead of hanging.
Run drive(const Recall &recall)
{
    // The plan takes positions that may be unknown, but here every start position is known.
    std::array<std::optional<int>, ChannelCount> current;
    std::copy(recall.start.begin(), recall.start.end(), current.begin());
    RecallPlan plan(current, recall.targets, recall.safe, recall.fade, recall.mode, recall.unitMode);
    Run run;
    Elapsed now{};
    // With no operator move in the case, there is nothing left to apply.
    bool moved = recall.movedChannel < 0;
    for (int round = 0; round < 100000; ++round) {
        // This is checked before next() on every round, so a command handed out at or after
        // movedAt already sees the move.
        if (!moved && now >= recall.movedAt) {
            plan.operatorMoved(recall.movedChannel);
            moved = true;
        }
        if (const std::optional<RecallCommand> command = plan.next(now)) {
            run.sent.push_back({now, *command});
            // The unit cannot take another command until this one is acknowledged.
            now += recall.ack;
            continue;
        }
        const std::optional<Elapsed> due = plan.nextDueAt();
        if (!due) {
            if (!plan.finished())
                run.fault = "no time given although not finished";
            return run;
        }
        // A due time that is not after now, with nothing handed out, would leave the clock stuck.
        if (*due <= now) {
            run.fault = QString("nothing sent at %1 ns although due at %2 ns").arg(now.count()).arg(due->count());
            return run;
        }
        // The clock is not moved past the operator's moment, so the move lands before any later
        // command.
        now = moved ? *due : std::min<Elapsed>(*due, recall.movedAt);
    }
    run.fault = "the plan never finished";
    return run;
}

// Null for a mode command.
const LevelCommand *level(const Sent &sent)
{
    return std::get_if<LevelCommand>(&sent.command);
}

// The line itself, in real numbers: where the channel would stand at that moment.
double line(const Recall &recall, int channel, Elapsed at)
{
    // Example: start 0, target 52, fade 2000 ms, at 1000 ms gives 26.0. With no fade, or once the
    // fade is over, the line stands at the target.
    const int start = recall.start[channel];
    const int target = *recall.targets[channel];
    if (recall.fade == 0ms || at >= recall.fade)
        return target;
    return start + (target - start) * (double(at.count()) / double(Elapsed(recall.fade).count()));
}

// Whole positions walked by the time `at`, without the lead the end is given: a step at the
// start, the target at the end, evenly spread between.
int walked(const Recall &recall, int channel, Elapsed at)
{
    // Example: distance 52 over 2000 ms. At 0 this gives 1, the step at the start. At 1000 ms it
    // gives 1 + 51·1000/2000 = 26, using integer division. The value is capped at the distance.
    const int distance = std::abs(*recall.targets[channel] - recall.start[channel]);
    if (recall.fade == 0ms || at >= recall.fade)
        return distance;
    // A single step falls where the line crosses its middle.
    if (distance == 1)
        return at >= Elapsed(recall.fade) / 2 ? 1 : 0;
    return static_cast<int>(std::min<long long>(distance, 1 + (distance - 1) * at.count() / Elapsed(recall.fade).count()));
}

// The rules of a recall, checked on what a unit received; an empty text when all hold.
QString violation(const Recall &recall, const Run &run)
{
    // A fault from drive outranks every rule.
    if (!run.fault.isEmpty())
        return run.fault;
    // last is the position each channel was last sent. previous is the index of each channel's
    // last command.
    Positions last = recall.start;
    std::array<int, ChannelCount> count{};
    std::array<std::optional<size_t>, ChannelCount> previous;
    // True once the operator's channel is past the moment it was moved.
    const auto movedBy = [&](int channel, Elapsed at) {
        return channel == recall.movedChannel && at >= recall.movedAt;
    };
    // Channels still short of their target once the fade's time is up: one command each.
    int lateChannels = 0;
    std::optional<Elapsed> lastLevel;
    for (size_t index = 0; index < run.sent.size(); ++index) {
        const Sent &sent = run.sent[index];
        const LevelCommand *command = level(sent);
        // A mode command has to be the last one sent. It may only go when the scene names a mode
        // the unit does not have, and it must be that mode.
        if (!command) {
            if (index + 1 != run.sent.size())
                return "the mode went before the last level";
            if (!recall.mode || *recall.mode == recall.unitMode || std::get<protocol::Mode>(sent.command) != *recall.mode)
                return "a mode the scene did not ask for, or that the unit already had";
            continue;
        }
        const int c = command->channel;
        const QString where = QString("channel %1 at %2 ns: ").arg(c).arg(sent.at.count());
        // Commanding an unchanged, absent or safe channel breaks the recall.
        if (!recall.changes(c))
            return where + "commanded although the recall leaves it alone";
        if (movedBy(c, sent.at))
            return where + "commanded after the operator moved it";
        // +1 for a channel moving up and -1 for one moving down, so the checks below work the same
        // both ways.
        const int direction = *recall.targets[c] > recall.start[c] ? 1 : -1;
        if (command->position == last[c])
            return where + "the same position twice in a row";
        if ((command->position - last[c]) * direction < 0)
            return where + "moved against its direction";
        // Positive means the command lags the line. Example: 0 to 52 over 2000 ms. At 1000 ms the
        // line is 26, so position 25 gives behind 1.0 and fails. Position 27 gives -1.0 and
        // passes. Position 28 is too far ahead unless it is an early target.
        const double behind = (line(recall, c, sent.at) - command->position) * direction;
        // A channel's target may go early by one acknowledgement for each other channel that
        // still needs its own, so that the last of them goes at the end of the fade.
        const bool earlyTarget = command->position == *recall.targets[c]
                                 && sent.at + recall.ack * (ChannelCount - 1) >= recall.fade;
        // The 1e-9 margins absorb floating-point error, so exactly one position ahead still
        // passes.
        if (behind < -1.0 - 1e-9 && !earlyTarget)
            return where + QString("more than a position ahead of the line (%1)").arg(-behind);
        if (behind >= 1.0 - 1e-9)
            return where + QString("a whole position or more behind the line (%1)").arg(behind);
        // Taking turns: no channel gets a second command while another one waited since its first.
        if (previous[c]) {
            // Each other channel still owed movement is checked. The operator's channel and
            // unchanged channels are skipped.
            for (int other = 0; other < ChannelCount; ++other) {
                if (other == c || !recall.changes(other) || movedBy(other, sent.at))
                    continue;
                const Sent &before = run.sent[*previous[c]];
                // This rebuilds every channel's position as it stood just before this channel's
                // previous command.
                Positions then = recall.start;
                for (size_t k = 0; k < *previous[c]; ++k)
                    if (const LevelCommand *earlier = level(run.sent[k]))
                        then[earlier->channel] = earlier->position;
                // The other channel waited if it was short of its target then and had walked a
                // different distance from what the line called for at that moment.
                const bool waited = then[other] != *recall.targets[other]
                                    && walked(recall, other, before.at) != std::abs(then[other] - recall.start[other]);
                bool served = false;
                // The other channel counts as served if it got any command between this channel's
                // two turns.
                for (size_t k = *previous[c] + 1; k < index; ++k)
                    served = served || (level(run.sent[k]) && level(run.sent[k])->channel == other);
                if (waited && !served)
                    return where + QString("a second turn while channel %1 waited").arg(other);
            }
        }
        previous[c] = index;
        last[c] = command->position;
        ++count[c];
        lastLevel = sent.at;
    }
    // Every changing channel the operator did not take over must end exactly at its target.
    for (int c = 0; c < ChannelCount; ++c) {
        if (recall.changes(c) && c != recall.movedChannel && last[c] != *recall.targets[c])
            return QString("channel %1 ended at %2, not at its target %3").arg(c).arg(last[c]).arg(*recall.targets[c]);
    }
    // A channel counts as late when the commands sent before the fade's end leave it short of its
    // target. Channels the operator had moved by then are skipped.
    for (int c = 0; c < ChannelCount; ++c) {
        if (!recall.changes(c) || movedBy(c, Elapsed(recall.fade)))
            continue;
        Positions atEnd = recall.start;
        for (const Sent &sent : run.sent)
            if (level(sent) && sent.at < recall.fade)
                atEnd[level(sent)->channel] = level(sent)->position;
        lateChannels += atEnd[c] != *recall.targets[c];
    }
    // Example: fade 2000 ms, ack 60 ms and 3 late channels allow the last level up to 2180 ms. A
    // recall without a fade is not held to this.
    if (lastLevel && recall.fade > 0ms && *lastLevel > recall.fade + lateChannels * recall.ack)
        return QString("the last level went out at %1 ms, later than %2 ms and %3 acknowledgements")
            .arg(std::chrono::duration<double, std::milli>(*lastLevel).count())
            .arg(recall.fade.count())
            .arg(lateChannels);
    return {};
}

// Copies the first ChannelCount entries, so the list must hold at least that many.
Positions positions(const QList<int> &list)
{
    Positions result{};
    std::copy_n(list.begin(), ChannelCount, result.begin());
    return result;
}

// A negative entry means the scene sets no level for that channel.
Targets targets(const QList<int> &list)
{
    Targets result;
    for (int c = 0; c < ChannelCount; ++c)
        result[c] = list[c] < 0 ? std::nullopt : std::optional<int>(list[c]);
    return result;
}

// Each listed number marks that channel as recall-safe.
std::bitset<ChannelCount> channels(const QList<int> &list)
{
    std::bitset<ChannelCount> result;
    for (int c : list)
        result.set(c);
    return result;
}

// Gives "channel:position" for levels and the mode's name for a mode command, joined by spaces.
// The expected strings in the data rows use this form.
QString describe(const Run &run)
{
    QStringList words;
    for (const Sent &sent : run.sent) {
        if (const LevelCommand *command = level(sent))
            words << QString("%1:%2").arg(command->channel).arg(command->position);
        else
            words << (std::get<protocol::Mode>(sent.command) == protocol::Mode::Remote ? "Remote" : "Local");
    }
    return words.join(' ');
}

// An empty name means no mode. Any name other than "Remote" is taken as Local.
std::optional<protocol::Mode> mode(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    return name == "Remote" ? protocol::Mode::Remote : protocol::Mode::Local;
}

} // namespace

class TestRecallPlan : public QObject
{
    Q_OBJECT

private slots:
    void withoutFade_data();
    void withoutFade();
    void fade_data();
    void fade();
    void endsOnTimeWithManyChannels_data();
    void endsOnTimeWithManyChannels();
    void unknownPositionGetsItsTarget();
    void slowUnitTakesFewerSteps();
    void randomRecalls();
};

void TestRecallPlan::withoutFade_data()
{
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QList<int>>("target"); // -1: the scene leaves the channel alone
    QTest::addColumn<QList<int>>("safe");
    QTest::addColumn<int>("moved");         // moved by the operator before the first command
    QTest::addColumn<QString>("sceneMode");
    QTest::addColumn<QString>("unitMode");
    QTest::addColumn<QString>("sent");

    // Every channel at position 52.
    const QList<int> off{52, 52, 52, 52, 52, 52};
    QTest::newRow("each channel that differs, in channel order")
        << off << QList<int>{10, 52, 0, -1, 40, 52} << QList<int>{} << -1 << "" << "Remote" << "0:10 2:0 4:40";
    QTest::newRow("every channel at its position already")
        << QList<int>{0, 10, 20, 30, 40, 52} << QList<int>{0, 10, 20, 30, 40, 52} << QList<int>{} << -1 << ""
        << "Remote" << "";
    QTest::newRow("a scene that sets no level")
        << off << QList<int>{-1, -1, -1, -1, -1, -1} << QList<int>{} << -1 << "" << "Remote" << "";
    QTest::newRow("recall-safe channels are never changed")
        << off << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 3, 5} << -1 << "" << "Remote" << "1:1 2:2 4:4";
    QTest::newRow("the operator's channel is left where it is")
        << off << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{} << 2 << "" << "Remote" << "0:0 1:1 3:3 4:4 5:5";
    QTest::newRow("a mode that differs goes after the levels")
        << off << QList<int>{26, -1, -1, -1, -1, 0} << QList<int>{} << -1 << "Local" << "Remote" << "0:26 5:0 Local";
    QTest::newRow("a mode the unit has already is not sent")
        << off << QList<int>{26, -1, -1, -1, -1, 0} << QList<int>{} << -1 << "Remote" << "Remote" << "0:26 5:0";
    QTest::newRow("only a mode")
        << off << off << QList<int>{} << -1 << "Remote" << "Local" << "Remote";
    QTest::newRow("the whole scale both ways")
        << QList<int>{0, 52, 0, 52, 0, 52} << QList<int>{52, 0, 52, 0, 52, 0} << QList<int>{} << -1 << "" << "Local"
        << "0:52 1:0 2:52 3:0 4:52 5:0";
}

void TestRecallPlan::withoutFade()
{
    QFETCH(QList<int>, start);
    QFETCH(QList<int>, target);
    QFETCH(QList<int>, safe);
    QFETCH(int, moved);
    QFETCH(QString, sceneMode);
    QFETCH(QString, unitMode);
    QFETCH(QString, sent);

    // No fade, so every command should follow the previous one after just the acknowledgement.
    const Recall recall{.start = positions(start),
                        .targets = targets(target),
                        .safe = channels(safe),
                        .fade = 0ms,
                        .ack = 5ms,
                        .movedChannel = moved,
                        .mode = mode(sceneMode),
                        .unitMode = *mode(unitMode)};
    const Run run = drive(recall);
    QCOMPARE(describe(run), sent);
    QCOMPARE(violation(recall, run), QString());
    // Without a fade nothing waits on a timer. Example: three commands at 5 ms each end at 10 ms.
    if (!run.sent.empty())
        QCOMPARE(run.sent.back().at, Elapsed(recall.ack * (run.sent.size() - 1)));
}

void TestRecallPlan::fade_data()
{
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QList<int>>("target"); // -1: the scene leaves the channel alone
    QTest::addColumn<QList<int>>("safe");
    QTest::addColumn<int>("fadeMs");
    QTest::addColumn<int>("ackMs");
    QTest::addColumn<int>("moved");   // the channel the operator moves during the fade, or -1
    QTest::addColumn<int>("movedAtMs");
    QTest::addColumn<bool>("everyStep"); // a unit quick enough to be given every position

    // top is every channel at 0 and off every channel at 52, so "down" walks 0 to 52.
    const QList<int> top{0, 0, 0, 0, 0, 0};
    const QList<int> off{52, 52, 52, 52, 52, 52};
    const QList<int> none;
    QTest::newRow("down over 2 s, quick unit") << top << off << none << 2000 << 2 << -1 << 0 << true;
    QTest::newRow("up over 2 s, quick unit") << off << top << none << 2000 << 2 << -1 << 0 << true;
    QTest::newRow("both ways and single steps")
        << QList<int>{0, 52, 10, 40, 26, 26} << QList<int>{52, 0, 40, 10, 27, 25} << none << 2000 << 2 << -1 << 0 << true;
    QTest::newRow("one channel, one position") << off << QList<int>{-1, -1, 51, -1, -1, -1} << none << 2000 << 2 << -1 << 0 << true;
    QTest::newRow("safe, absent and settled channels")
        << QList<int>{0, 0, 30, 0, 0, 52} << QList<int>{52, 52, 30, 52, -1, 0} << QList<int>{1, 3} << 2000 << 2 << -1 << 0 << true;
    QTest::newRow("slow unit") << top << off << none << 2000 << 300 << -1 << 0 << false;
    QTest::newRow("slow unit, one channel") << top << QList<int>{52, -1, -1, -1, -1, -1} << none << 2000 << 300 << -1 << 0 << false;
    QTest::newRow("operator moves a channel mid-fade") << top << off << none << 2000 << 2 << 3 << 1000 << false;
    QTest::newRow("operator moves a channel, slow unit") << off << top << none << 2000 << 300 << 0 << 700 << false;
    QTest::newRow("fade shorter than an acknowledgement") << top << off << none << 100 << 300 << -1 << 0 << false;
    QTest::newRow("long fade, few positions") << QList<int>{20, 20, 20, 20, 20, 20} << QList<int>{22, 18, 21, 19, 20, -1}
                                              << none << 10000 << 40 << -1 << 0 << true;
}

void TestRecallPlan::fade()
{
    QFETCH(QList<int>, start);
    QFETCH(QList<int>, target);
    QFETCH(QList<int>, safe);
    QFETCH(int, fadeMs);
    QFETCH(int, ackMs);
    QFETCH(int, moved);
    QFETCH(int, movedAtMs);
    QFETCH(bool, everyStep);

    // No mode is given, so only level commands are checked here.
    const Recall recall{.start = positions(start),
                        .targets = targets(target),
                        .safe = channels(safe),
                        .fade = milliseconds(fadeMs),
                        .ack = milliseconds(ackMs),
                        .movedChannel = moved,
                        .movedAt = milliseconds(movedAtMs)};
    const Run run = drive(recall);
    QCOMPARE(violation(recall, run), QString());

    // Counts the level commands each channel got.
    std::array<int, ChannelCount> count{};
    for (const Sent &sent : run.sent)
        if (const LevelCommand *command = level(sent))
            ++count[command->channel];
    for (int c = 0; c < ChannelCount; ++c) {
        if (!recall.changes(c))
            continue;
        if (everyStep)
            QCOMPARE(count[c], std::abs(*recall.targets[c] - recall.start[c]));
        if (c == moved) // fewer commands than a channel whose fade went on
            QVERIFY(count[c] < std::abs(*recall.targets[c] - recall.start[c]));
    }
    // The fade takes its time: its first command at the start, its last at the end, later only
    // by the unit's one acknowledgement where the unit had time for all the others before.
    QVERIFY(!run.sent.empty());
    // longest is the biggest distance any changing channel has to walk.
    int longest = 0;
    for (int c = 0; c < ChannelCount; ++c)
        if (recall.changes(c))
            longest = std::max(longest, std::abs(*recall.targets[c] - recall.start[c]));
    if (longest == 1) { // one step each: where the line crosses its middle
        QCOMPARE(run.sent.front().at, Elapsed(recall.fade) / 2);
        return;
    }
    QCOMPARE(run.sent.front().at, Elapsed::zero());
    // With no operator move, the fade cannot finish more than one acknowledgement early.
    if (moved < 0)
        QVERIFY2(run.sent.back().at >= Elapsed(recall.fade) - Elapsed(recall.ack), qPrintable(describe(run)));
    if (everyStep)
        QVERIFY2(run.sent.back().at <= Elapsed(recall.fade) + Elapsed(recall.ack), qPrintable(describe(run)));
}

// A unit whose acknowledgement takes its time: six channels that all need their target at the
// end get it staggered, so the last still goes out within one acknowledgement of the fade's end.
void TestRecallPlan::endsOnTimeWithManyChannels_data()
{
    QTest::addColumn<int>("ackMs");
    QTest::newRow("2 ms") << 2;
    QTest::newRow("20 ms") << 20;
    QTest::newRow("60 ms") << 60;
}

void TestRecallPlan::endsOnTimeWithManyChannels()
{
    QFETCH(int, ackMs);
    // Every channel walks 0 to 52 over 2000 ms. No channel is safe and there is no operator move,
    // so all six reach their target at the end.
    const Recall recall{.start = {0, 0, 0, 0, 0, 0}, .targets = {52, 52, 52, 52, 52, 52}, .fade = 2000ms, .ack = milliseconds(ackMs)};
    const Run run = drive(recall);
    QCOMPARE(violation(recall, run), QString());
    QVERIFY2(run.sent.back().at <= Elapsed(recall.fade) + Elapsed(recall.ack), qPrintable(describe(run)));
    QVERIFY2(run.sent.back().at >= Elapsed(recall.fade) - Elapsed(recall.ack), qPrintable(describe(run)));
}

// A channel whose position the unit did not report is sent its target at its first turn.
void TestRecallPlan::unknownPositionGetsItsTarget()
{
    // Channel 1's position is unknown. Channel 5's target is nullopt, so the scene leaves it
    // alone.
    std::array<std::optional<int>, ChannelCount> current{10, std::nullopt, 10, 10, 10, 10};
    RecallPlan plan(current, {10, 30, 10, 10, 10, std::nullopt}, {}, 2000ms);
    const std::optional<RecallCommand> command = plan.next(Elapsed::zero());
    QVERIFY(command);
    QCOMPARE(std::get<LevelCommand>(*command), (LevelCommand{1, 30}));
    // Channels 0, 2, 3 and 4 already stand at 10. After channel 1's single command the plan is
    // done, well before its 2000 ms fade.
    QVERIFY(!plan.next(Elapsed::zero()));
    QVERIFY(plan.finished());
}

void TestRecallPlan::slowUnitTakesFewerSteps()
{
    // All six channels cross the whole scale of 52 positions.
    Recall recall{.start = {0, 52, 0, 52, 0, 52}, .targets = {52, 0, 52, 0, 52, 0}, .fade = 2000ms, .ack = 2ms};
    const Run quick = drive(recall);
    recall.ack = 300ms;
    const Run slow = drive(recall);
    QCOMPARE(violation(recall, slow), QString());
    // At 2 ms per acknowledgement the unit gets every position: 6·52 = 312 commands.
    QCOMPARE(quick.sent.size(), size_t(6 * 52));
    QVERIFY2(slow.sent.size() < quick.sent.size() / 10, qPrintable(describe(slow)));
    // The slow unit may run past the fade by at most one acknowledgement per channel.
    QVERIFY(slow.sent.back().at <= recall.fade + 6 * recall.ack);
}

// Any recall at all, within the ranges a unit has: the rules hold on every one.
void TestRecallPlan::randomRecalls()
{
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 random(640);
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 500; ++round) {
        Recall recall;
        for (int c = 0; c < ChannelCount; ++c) {
            recall.start[c] = between(0, 52);
            const int kind = between(0, 3);
            // Kind 0 leaves the channel alone, kind 1 targets where it stands, and kinds 2 and 3
            // pick any position.
            recall.targets[c] = kind == 0 ? std::nullopt : std::optional<int>(kind == 1 ? recall.start[c] : between(0, 52));
            recall.safe[c] = between(0, 5) == 0;
        }
        // About a third of the rounds have no fade.
        recall.fade = milliseconds(between(0, 2) == 0 ? 0 : between(1, 5000));
        recall.ack = milliseconds(between(1, 400));
        if (between(0, 2) == 0) {
            recall.movedChannel = between(0, ChannelCount - 1);
            // With no fade, movedAt is always 0.
            recall.movedAt = milliseconds(between(0, int(recall.fade.count())));
        }
        if (between(0, 1))
            recall.mode = between(0, 1) ? protocol::Mode::Remote : protocol::Mode::Local;
        recall.unitMode = between(0, 1) ? protocol::Mode::Remote : protocol::Mode::Local;
        const Run run = drive(recall);
        const QString fault = violation(recall, run);
        QVERIFY2(fault.isEmpty(), qPrintable(QString("round %1: %2 [%3]").arg(round).arg(fault, describe(run))));
    }
}

QTEST_APPLESS_MAIN(TestRecallPlan)
#include "tst_recallplan.moc"
