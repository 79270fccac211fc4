/*
 * Turns a scene or an undo entry, with an optional list of picked units, into the units to recall
 * and each unit's target, or an error text. Picks go through the show by name or address, and a
 * picked address the show does not know is worked under a host:port name with no recall-safe
 * channels. Each unit then takes its levels and mode from the part named after it, and the fade
 * and force from the request. An error returns at once, with units left empty.
 */
#include "scenes/recall/recallwork.h"

#include <cmath>

namespace {

const ShowUnit *pickedUnit(const Show &show, const UnitPick &pick)
{
    // An empty name means the pick is by address.
    return pick.name.isEmpty() ? show.unitAt(pick.host, pick.port) : show.unit(pick.name);
}

// A host "stage" with port 10001 becomes "stage:10001".
QString addressName(const QString &host, int port) { return host + u':' + QString::number(port); }

// The units picked, as the show knows them, or why one cannot be worked.
QString resolvePicks(const Show &show, const QList<UnitPick> &picked, QList<UnitToRecall> &out)
{
    for (const UnitPick &pick : picked) {
        UnitToRecall unit;
        // A known unit takes the show's name, which is what the scene and undo parts are looked up
        // by, and keeps its safe channels.
        if (const ShowUnit *known = pickedUnit(show, pick)) {
            unit.name = known->name;
            unit.host = known->host;
            unit.port = known->port;
            unit.target.safe = known->safe;
        } else if (!pick.name.isEmpty()) {
            return QStringLiteral("no unit named \"%1\" in the show").arg(pick.name);
        } else {
            unit.name = addressName(pick.host, pick.port);
            unit.host = pick.host;
            unit.port = pick.port;
        }
        out.append(unit);
    }
    return {};
}

} // namespace

std::chrono::milliseconds fadeTime(double seconds)
{
    // Rounded to the nearest millisecond: 2.5 s gives 2500 ms, 0.0004 s gives 0.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

UnitLevels unitLevelsOf(const protocol::StateDump &dump)
{
    UnitLevels levels;
    levels.levels = dump.positions;
    levels.mode = dump.mode;
    return levels;
}

RecallWork sceneRecallWork(const Show &show, const Scene &scene, const QList<UnitPick> &picked,
                           std::optional<std::chrono::milliseconds> fade, bool force)
{
    RecallWork work;
    QList<UnitToRecall> units;
    // Without picks, the units are those of the show the scene names, in the show's order.
    if (picked.isEmpty()) {
        for (const ShowUnit &unit : show.units) {
            if (scene.units.contains(unit.name))
                units.append(UnitToRecall{unit.name, unit.host, unit.port, RecallTarget{{}, {}, unit.safe, {}, false}});
        }
        if (units.isEmpty()) {
            work.error = QStringLiteral("scene \"%1\" names no unit of the show").arg(scene.name);
            return work;
        }
    } else if (const QString error = resolvePicks(show, picked, units); !error.isEmpty()) {
        work.error = error;
        return work;
    }
    for (UnitToRecall &unit : units) {
        UnitLevels part;
        if (scene.units.contains(unit.name)) {
            part = scene.units.value(unit.name);
        } else if (scene.units.size() == 1) {
            part = scene.units.first();
        } else {
            work.error = QStringLiteral("scene \"%1\" has no part for %2 (it has %3)")
                             .arg(scene.name, unit.name, QStringList(scene.units.keys()).join(QStringLiteral(", ")));
            return work;
        }
        unit.target.levels = part.levels;
        unit.target.mode = part.mode;
        // A fade given overrides the scene's, which is in seconds.
        unit.target.fade = fade.value_or(fadeTime(scene.fade));
        unit.target.force = force;
    }
    work.units = units;
    return work;
}

RecallWork undoWork(const Show &show, const UndoEntry &entry, const QList<UnitPick> &picked,
                    std::optional<std::chrono::milliseconds> fade, bool force)
{
    RecallWork work;
    QList<UnitToRecall> units;
    if (picked.isEmpty()) {
        // Every unit the entry names must still be in the show; one missing refuses the whole
        // undo.
        for (auto it = entry.units.begin(); it != entry.units.end(); ++it) {
            const ShowUnit *known = show.unit(it.key());
            if (!known) {
                work.error = QStringLiteral("the undo names unit \"%1\", which the show no longer has").arg(it.key());
                return work;
            }
            units.append(UnitToRecall{known->name, known->host, known->port, RecallTarget{{}, {}, known->safe, {}, false}});
        }
    } else if (const QString error = resolvePicks(show, picked, units); !error.isEmpty()) {
        work.error = error;
        return work;
    }
    for (UnitToRecall &unit : units) {
        // A picked unit must have a part in the entry, since there is nothing to bring it back to.
        if (!entry.units.contains(unit.name)) {
            work.error = QStringLiteral("the last recall did not change %1").arg(unit.name);
            return work;
        }
        const UnitLevels &before = entry.units.value(unit.name);
        unit.target.levels = before.levels;
        unit.target.mode = before.mode;
        // Unlike a scene recall, an undo fades only when a fade is given.
        unit.target.fade = fade.value_or(std::chrono::milliseconds::zero());
        unit.target.force = force;
    }
    // Only an entry with no units can leave the list empty here.
    if (units.isEmpty())
        work.error = QStringLiteral("the undo entry names no unit");
    work.units = units;
    return work;
}
