/*
 * Runs one recall at a time across several simulated units, each with its own process and session,
 * and waits on the shared event loop for all of them. A Unit's constructor hooks its session's
 * commandSent and acknowledged signals to fill Traffic, pairing a level command with the
 * acknowledgement that follows. recall() clears that traffic, starts one UnitRecall per unit and
 * times until the last one finishes. start() must succeed before recall(). The destructor closes
 * every session before the units and their processes are destroyed.
 */
#include "benchmarks/recallunits.h"

#include "benchmarks/runevents.h"

#include "scenes/recall/unitrecall.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds Timeout(2000);
// Room for a recall of the longest fade the figures use, and its two state dumps.
constexpr int RecallLimitMs = 10000;

} // namespace

RecallUnits::Unit::Unit(const QString &address)
    : sim(address)
    , session(SessionOptions::unattended(Timeout))
{
    session.load();
    // Connected before any recall's own, so each command and "X" is timed before the recall
    // answers it with the next command.
    QObject::connect(&session, &UnitSession::commandSent, &session, [this](const QByteArray &, CommandKind kind) {
        if (kind != CommandKind::Level)
            return;
        traffic.levelsSent.push_back(Clock::now());
        // Only the latest level command awaits an answer, so an acknowledgement with nothing
        // awaiting, such as one for a command of another kind, is not timed.
        traffic.awaiting = traffic.levelsSent.back();
    });
    QObject::connect(&session, &UnitSession::acknowledged, &session, [this] {
        if (!traffic.awaiting)
            return;
        traffic.acknowledgements.push_back(Clock::now() - *traffic.awaiting);
        // Reset so that a second acknowledgement cannot time the same command twice.
        traffic.awaiting.reset();
    });
}

RecallUnits::RecallUnits(int firstAddress, int count)
{
    for (int i = 0; i < count; ++i)
        m_units.push_back(std::make_unique<Unit>(QStringLiteral("127.0.0.%1").arg(firstAddress + i)));
    m_wakeUp.start(100);
}

RecallUnits::~RecallUnits()
{
    for (const auto &unit : m_units)
        unit->session.close();
}

std::string RecallUnits::start(const QStringList &switches)
{
    int read = 0;
    for (const auto &unit : m_units) {
        if (!unit->sim.start(switches))
            return "the simulated unit at " + unit->sim.address() + " did not start";
        // Single-shot, so each unit adds exactly one to `read` for its first applied state dump.
        QObject::connect(&unit->session, &UnitSession::stateDumpApplied, &unit->session, [&read] { ++read; },
                         Qt::SingleShotConnection);
        unit->session.connectTo(QString::fromStdString(unit->sim.address()), SimUnitProcess::Port);
    }
    const auto allFree = [&] {
        return read == static_cast<int>(m_units.size())
               && std::all_of(m_units.begin(), m_units.end(), [](const auto &unit) { return unit->session.isFree(); });
    };
    // Succeeds only when every unit has applied a dump and every session is free, within 10 s.
    if (!runEventsUntil(allFree, RecallLimitMs))
        return "the sessions did not connect and read their units";
    return {};
}

std::string RecallUnits::recall(const Levels &levels, std::chrono::milliseconds fade, int moved)
{
    std::vector<std::unique_ptr<UnitRecall>> recalls;
    int finished = 0;
    Clock::time_point lastFinished;
    for (const auto &unit : m_units) {
        // Cleared for each recall, so traffic(i) holds only this recall's commands.
        unit->traffic = {};
        RecallTarget target;
        target.levels = levels;
        target.fade = fade;
        recalls.push_back(std::make_unique<UnitRecall>(unit->session, target));
        recalls.back()->setTimeout(Timeout);
        // Each finish overwrites lastFinished, so after the wait it holds the moment the last unit
        // finished.
        QObject::connect(recalls.back().get(), &UnitRecall::finished, [&] {
            ++finished;
            lastFinished = Clock::now();
        });
    }
    // Taken after every recall is built, so construction is not timed; the recalls then start in
    // unit order on this one thread.
    const Clock::time_point start = Clock::now();
    for (const auto &recall : recalls)
        recall->start();
    if (!runEventsUntil([&] { return finished == static_cast<int>(recalls.size()); }, RecallLimitMs))
        return "a recall did not end";
    m_lastRecallTime = lastFinished - start;
    // recalls[i] belongs to m_units[i] because both were filled in the same order; the first
    // failing unit's address and reason are returned.
    for (std::size_t i = 0; i < recalls.size(); ++i) {
        const RecallResult &result = recalls[i]->result();
        const std::string unit = m_units[i]->sim.address() + ": ";
        if (result.outcome != RecallResult::Outcome::Recalled)
            return unit + result.text.toStdString();
        // With `moved` 6, a unit that sent only 4 level commands is reported.
        if (result.levelsSent < moved)
            return unit + "sent " + std::to_string(result.levelsSent) + " level commands, fewer than the channels moved";
    }
    return {};
}
