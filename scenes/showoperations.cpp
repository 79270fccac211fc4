/*
 * Each function that returns a Refusal does all its checks before its first change to the show,
 * and otherwise edits the value in place. Scenes refer to units by name, and unitNamed turns a
 * host and port into that name, adding the unit when the show has none there. The undo history is
 * grouped by recall id: keepBeforeRecall fills an entry before a recall, newestUndo and popUndo
 * read the history, and undoRestored removes units once an undo has brought them back. cueStep
 * only works out where a move leads; setCuePosition records it.
 */
#include "scenes/showoperations.h"

#include <algorithm>

namespace {

// Returns the first problem it finds, checking positions first, then the port, then the host; a
// null level (no position read for that channel) passes.
Refusal badLevels(const UnitState &unit)
{
    for (const std::optional<int> &level : unit.levels) {
        if (level && !isPosition(*level))
            return QStringLiteral("fader position %1 of %2 is outside %3 to %4")
                .arg(*level)
                .arg(unit.host)
                .arg(protocol::TopPosition)
                .arg(protocol::OffPosition);
    }
    if (unit.port < 1 || unit.port > 65535)
        return QStringLiteral("port %1 of %2 is outside 1 to 65535").arg(unit.port).arg(unit.host);
    if (unit.host.isEmpty())
        return QStringLiteral("a unit without a host");
    return std::nullopt;
}

Refusal noScene(const QString &name)
{
    return QStringLiteral("no scene named \"") + name + QStringLiteral("\" in the show");
}

} // namespace

// A unit already at this address keeps whatever name it has. Otherwise the unit is named
// HOST:PORT, so host desk at 10001 becomes "desk:10001". If a unit at another address already has
// that name, the loop tries "desk:10001 (2)", then "(3)", and so on until a name is free.
QString unitNamed(Show &show, const QString &host, int port)
{
    if (const ShowUnit *unit = show.unitAt(host, port))
        return unit->name;
    ShowUnit unit;
    unit.host = host;
    unit.port = port;
    unit.name = host + u':' + QString::number(port);
    // A unit already named like this address but at another one keeps its name; the new one
    // takes the first free variant.
    for (int i = 2; show.unit(unit.name); ++i)
        unit.name = host + u':' + QString::number(port) + QStringLiteral(" (") + QString::number(i) + u')';
    show.units.append(unit);
    return unit.name;
}

// Every unit is checked before the show is touched, so a refused store adds neither the scene nor
// any unit.
Refusal storeScene(Show &show, const QString &name, const QList<UnitState> &units)
{
    if (name.isEmpty())
        return QStringLiteral("a scene needs a name");
    for (const UnitState &unit : units) {
        if (Refusal refusal = badLevels(unit))
            return refusal;
    }
    Scene *scene = show.scene(name);
    if (!scene) {
        // The scene pointer stays valid below, because unitNamed appends only to show.units and
        // never to show.scenes.
        show.scenes.append(Scene{name, 0, {}, {}});
        scene = &show.scenes.last();
    }
    QMap<QString, UnitLevels> stored;
    for (const UnitState &unit : units) {
        const QString unitName = unitNamed(show, unit.host, unit.port);
        // Starting from the scene's stored entry keeps that unit's other fields; building a fresh
        // map drops the units that this read did not include.
        UnitLevels levels = scene->units.value(unitName);
        levels.levels = unit.levels;
        levels.mode = unit.mode;
        stored.insert(unitName, levels);
    }
    scene->units = stored;
    return std::nullopt;
}

Refusal deleteScene(Show &show, const QString &name)
{
    // Removes every scene with that name; cues that name it stay in the cue list.
    const auto removed = show.scenes.removeIf([&](const Scene &scene) { return scene.name == name; });
    if (removed == 0)
        return noScene(name);
    return std::nullopt;
}

Refusal renameScene(Show &show, const QString &name, const QString &newName)
{
    Scene *scene = show.scene(name);
    if (!scene)
        return noScene(name);
    if (newName.isEmpty())
        return QStringLiteral("a scene needs a name");
    if (newName != name && show.scene(newName))
        return QStringLiteral("the show already has a scene named \"") + newName + u'"';
    scene->name = newName;
    // Every cue that named the old scene, including repeats, now names the new one.
    std::replace(show.cues.begin(), show.cues.end(), name, newName);
    return std::nullopt;
}

Refusal setSafeChannels(Show &show, const QString &unitName, QList<int> channels)
{
    ShowUnit *unit = show.unit(unitName);
    if (!unit)
        return QStringLiteral("no unit named \"") + unitName + QStringLiteral("\" in the show");
    for (int channel : channels) {
        if (!isChannel(channel))
            return QStringLiteral("channel %1 is outside 1 to %2").arg(channel).arg(protocol::Channels);
    }
    // Sorted and without repeats, so {5, 2, 5} is stored as {2, 5}.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    unit->safe = channels;
    return std::nullopt;
}

Refusal setCues(Show &show, const QStringList &cues)
{
    if (std::any_of(cues.begin(), cues.end(), [](const QString &cue) { return cue.isEmpty(); }))
        return QStringLiteral("a cue needs a scene name");
    // With position 2, old cues [A, B, C] and new cues [A, B, C, D] keep the position. New cues
    // [A, C, B] or [A, B] clear it, so the next GO starts at the first cue.
    const std::optional<int> position = show.cuePosition;
    if (position && (*position >= cues.size() || cues.at(*position) != show.cues.at(*position)))
        show.cuePosition.reset();
    show.cues = cues;
    return std::nullopt;
}

Refusal setCuePosition(Show &show, std::optional<int> position)
{
    // Positions count from 0 but are reported from 1: position 3 in a list of 3 is refused as cue
    // 4.
    if (position && (*position < 0 || *position >= show.cues.size()))
        return QStringLiteral("cue %1 is outside the cue list of %2").arg(*position + 1).arg(show.cues.size());
    show.cuePosition = position;
    return std::nullopt;
}

Refusal pushUndo(Show &show, const UndoEntry &entry, int kept)
{
    for (auto it = entry.units.begin(); it != entry.units.end(); ++it) {
        if (!show.unit(it.key()))
            return QStringLiteral("no unit named \"") + it.key() + QStringLiteral("\" in the show");
        // Unlike a scene, an undo entry accepts no null level.
        for (const std::optional<int> &level : it.value().levels) {
            if (!level || !isPosition(*level))
                return QStringLiteral("an undo entry needs six fader positions from %1 to %2 for unit \"%3\"")
                    .arg(protocol::TopPosition)
                    .arg(protocol::OffPosition)
                    .arg(it.key());
        }
    }
    show.undo.append(entry);
    // The limit is the larger of kept and UndoKept, and the oldest entries go first. With kept 3
    // the limit is still 10, so an eleventh entry removes the first one.
    const qsizetype excess = show.undo.size() - std::max(kept, UndoKept);
    if (excess > 0)
        show.undo.remove(0, excess);
    return std::nullopt;
}

std::optional<UndoEntry> popUndo(Show &show)
{
    if (show.undo.isEmpty())
        return std::nullopt;
    return show.undo.takeLast();
}

QString undoRecallId(const UndoEntry &entry)
{
    return entry.json.value(QStringLiteral("recall")).toString();
}

Refusal keepBeforeRecall(Show &show, const QString &recallId, const QString &scene,
                         const QMap<QString, UnitLevels> &units, int kept)
{
    // These are the same checks as pushUndo, needed here because the merge below does not go
    // through pushUndo.
    for (auto it = units.begin(); it != units.end(); ++it) {
        if (!show.unit(it.key()))
            return QStringLiteral("no unit named \"") + it.key() + QStringLiteral("\" in the show");
        for (const std::optional<int> &level : it.value().levels) {
            if (!level || !isPosition(*level))
                return QStringLiteral("unit \"") + it.key()
                       + QStringLiteral("\" reported no fader position for every channel: its state cannot be kept for undo");
        }
    }
    for (UndoEntry &entry : show.undo) {
        // An empty id never matches, so each such keep makes an entry of its own. A matching entry
        // anywhere in the history takes the units, with a unit already in it overwritten by the
        // newer state, and the history is not trimmed.
        if (!recallId.isEmpty() && undoRecallId(entry) == recallId) {
            entry.units.insert(units);
            return std::nullopt;
        }
    }
    UndoEntry entry;
    entry.scene = scene;
    entry.units = units;
    entry.json.insert(QStringLiteral("recall"), recallId);
    return pushUndo(show, entry, kept);
}

std::optional<UndoEntry> newestUndo(const Show &show)
{
    if (show.undo.isEmpty())
        return std::nullopt;
    return show.undo.last();
}

Refusal undoRestored(Show &show, const QString &recallId, const QStringList &units)
{
    if (show.undo.isEmpty())
        return QStringLiteral("nothing to undo");
    // With no id, the newest entry is the one undone; with an id, the search runs from newest to
    // oldest.
    qsizetype index = show.undo.size() - 1;
    if (!recallId.isEmpty()) {
        while (index >= 0 && undoRecallId(show.undo.at(index)) != recallId)
            --index;
        // Undone by another program meanwhile: nothing is left to drop.
        if (index < 0)
            return std::nullopt;
    }
    UndoEntry &entry = show.undo[index];
    // Names of units that are not in the entry are ignored.
    for (const QString &unit : units)
        entry.units.remove(unit);
    if (entry.units.isEmpty())
        show.undo.removeAt(index);
    return std::nullopt;
}

CueStep cueStep(const Show &show, CueMove move, const QString &jumpTo)
{
    const int count = static_cast<int>(show.cues.size());
    if (count == 0)
        return {std::nullopt, QStringLiteral("the show has no cue list")};
    const auto where = [&](int index) {
        return QStringLiteral("cue %1 of %2, \"%3\"").arg(index + 1).arg(count).arg(show.cues.at(index));
    };
    switch (move) {
    case CueMove::Go: {
        // When no cue has been gone yet, next is 0. With 3 cues and position 2, next is 3, which
        // is past the last cue, so GO is refused.
        const int next = show.cuePosition ? *show.cuePosition + 1 : 0;
        if (next >= count)
            return {std::nullopt, QStringLiteral("GO: no cue after the last (%1)").arg(where(count - 1))};
        return {next, {}};
    }
    case CueMove::Back:
        if (!show.cuePosition || *show.cuePosition == 0)
            return {std::nullopt, show.cuePosition ? QStringLiteral("back: no cue before the first (%1)").arg(where(0))
                                                   : QStringLiteral("back: no cue has been gone yet")};
        return {*show.cuePosition - 1, {}};
    case CueMove::Jump: {
        bool isNumber = false;
        // Text that reads as a whole number is taken as a cue number counted from 1, so a scene
        // named "2" can only be reached by its number. Any other text finds the first cue that
        // recalls that scene.
        const int number = jumpTo.toInt(&isNumber);
        if (isNumber) {
            if (number < 1 || number > count)
                return {std::nullopt, QStringLiteral("no cue %1: the cue list has %2").arg(number).arg(count)};
            return {number - 1, {}};
        }
        const int index = static_cast<int>(show.cues.indexOf(jumpTo));
        if (index < 0)
            return {std::nullopt, QStringLiteral("no cue recalls a scene named \"%1\"").arg(jumpTo)};
        return {index, {}};
    }
    }
    // Reached only for a move value outside the enum.
    return {std::nullopt, QStringLiteral("no such cue move")};
}
