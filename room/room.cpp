#include "room/room.h"

#include "scenes/recall/recallwork.h"
#include "scenes/recall/undokeeper.h"
#include "scenes/showreading.h"
#include "scenes/showsaving.h"

#include <QPointer>
#include <QStringList>

namespace {

// An action refused before any unit was worked.
Room::Outcome refused(const QString &why) { return {false, why, {}}; }

} // namespace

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

UnitLink *Room::linkNamed(const QString &name) const
{
    for (const auto &link : m_links) {
        if (link->unit().name == name)
            return link.get();
    }
    return nullptr;
}

std::optional<Show> Room::readShow(const Done &done)
{
    if (m_showPath.isEmpty()) {
        done(refused(QStringLiteral("no show file: scenes, cues and undo need --show")));
        return std::nullopt;
    }
    if (m_running > 0) {
        done(refused(QStringLiteral("a recall is running")));
        return std::nullopt;
    }
    ShowRead read = ::readShow(m_showPath);
    if (read.status != ShowRead::Status::Read) {
        done(refused(read.status == ShowRead::Status::Missing ? QStringLiteral("%1: no such show file").arg(m_showPath)
                                                              : read.error));
        return std::nullopt;
    }
    return std::move(*read.show);
}

void Room::recallScene(const QString &name, std::optional<std::chrono::milliseconds> fade, Done done)
{
    const std::optional<Show> show = readShow(done);
    if (!show)
        return;
    const Scene *scene = show->scene(name);
    if (!scene) {
        done(refused(QStringLiteral("no scene named \"%1\"").arg(name)));
        return;
    }
    const RecallWork work = sceneRecallWork(*show, *scene, {}, fade, false);
    if (!work.error.isEmpty()) {
        done(refused(work.error));
        return;
    }
    run(work, std::make_unique<UndoKeeper>(m_showPath, scene->name), QStringLiteral("scene \"%1\"").arg(name),
        std::move(done));
}

void Room::cue(CueMove move, Done done, const QString &jumpTo)
{
    const std::optional<Show> show = readShow(done);
    if (!show)
        return;
    const CueStep step = cueStep(*show, move, jumpTo);
    if (!step.index) {
        done(refused(step.refusal));
        return;
    }
    const int index = *step.index;
    const QString name = show->cues.at(index);
    const Scene *scene = show->scene(name);
    if (!scene) {
        done(refused(QStringLiteral("cue %1 recalls scene \"%2\", which the show does not have").arg(index + 1).arg(name)));
        return;
    }
    const RecallWork work = sceneRecallWork(*show, *scene, {}, std::nullopt, false);
    if (!work.error.isEmpty()) {
        done(refused(work.error));
        return;
    }
    // The cue is gone once its recall begins, whatever each unit makes of it.
    const ShowSaved saved = saveShow(m_showPath, [&](Show &onDisk) {
        if (index >= onDisk.cues.size() || onDisk.cues.at(index) != name)
            return Refusal(QStringLiteral("the cue list changed meanwhile"));
        return setCuePosition(onDisk, index);
    });
    if (!saved.saved) {
        done(refused(saved.error));
        return;
    }
    run(work, std::make_unique<UndoKeeper>(m_showPath, name),
        QStringLiteral("cue %1 of %2, \"%3\"").arg(index + 1).arg(show->cues.size()).arg(name), std::move(done));
}

void Room::undo(Done done)
{
    const std::optional<Show> show = readShow(done);
    if (!show)
        return;
    const std::optional<UndoEntry> entry = newestUndo(*show);
    if (!entry) {
        done(refused(QStringLiteral("nothing to undo")));
        return;
    }
    const RecallWork work = undoWork(*show, *entry, {}, std::nullopt, false);
    if (!work.error.isEmpty()) {
        done(refused(work.error));
        return;
    }
    const QString id = undoRecallId(*entry);
    const QString path = m_showPath;
    run(work, nullptr, QStringLiteral("undo"), std::move(done), [path, id](const QStringList &recalled) {
        saveShow(path, [&](Show &onDisk) { return undoRestored(onDisk, id, recalled); });
    });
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

void Room::run(const RecallWork &work, std::unique_ptr<UndoKeeper> keeper, const QString &what, Done done,
               std::function<void(const QStringList &recalled)> after)
{
    auto run = std::make_shared<Run>();
    run->what = what;
    run->done = std::move(done);
    run->after = std::move(after);
    run->keeper = std::move(keeper);
    ++m_running;
    emit logLine(QStringLiteral("%1: recalling").arg(what));
    const auto unitEnded = [this, run](const QString &name, bool ok, const QString &text) {
        run->lines << QStringLiteral("%1: %2").arg(name, text);
        run->units.append({name, ok, text});
        run->ok = run->ok && ok;
        if (ok)
            run->recalled << name;
        if (--run->left > 0)
            return;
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
    run->left = static_cast<int>(work.units.size());
    if (run->left == 0) {
        --m_running;
        run->done(refused(QStringLiteral("%1: no unit to recall").arg(what)));
        return;
    }
    for (const UnitToRecall &unit : work.units) {
        UnitLink *link = linkNamed(unit.name);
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
        connect(started, &UnitRecall::finished, this, [started, name, unitEnded, link] {
            link->holdPolls(false);
            const RecallResult &result = started->result();
            unitEnded(name, result.outcome == RecallResult::Outcome::Recalled, result.text);
        }, Qt::QueuedConnection);
        run->recalls.push_back(std::move(recall));
        started->start();
    }
}
