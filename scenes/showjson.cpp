/*
 * Converts between a show file's JSON and a Show, in both directions. Reader walks the file
 * top-down: header, units, scenes, cues, then undo. Scenes and undo entries may name only units
 * that are already read. Each element keeps its whole JSON object, and reading stops at the first
 * bad value, with a message giving its path and what was found. Writing starts from each element's
 * kept object and puts back the typed members over it. Keys the file left out while they held
 * their defaults stay left out.
 */
#include "scenes/showjson.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace {

const QString Format = QStringLiteral("klv640-show");
constexpr double LongestFade = 60;

// Describes a value for an error message: strings in quotes, numbers as numbers, lists and objects
// by kind, a missing key as "nothing".
QString found(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return QString::number(value.toDouble());
    case QJsonValue::String: return u'"' + value.toString() + u'"';
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

QString quoted(const QString &key)
{
    // A key "Desk" gives ["Desk"], so a scene's unit shows as units["Desk"] in a message.
    return QStringLiteral("[\"") + key + QStringLiteral("\"]");
}

// Reads one element at a time and keeps the first fault with its place in the file.
class Reader
{
public:
    // Returns false so callers can return it directly; reading stops at the first failure, so
    // m_error names that one.
    bool fail(const QString &place, const QString &expected, const QJsonValue &value)
    {
        m_error = place + QStringLiteral(": expected ") + expected + QStringLiteral(", found ") + found(value);
        return false;
    }
    bool failWith(const QString &place, const QString &message)
    {
        m_error = place + QStringLiteral(": ") + message;
        return false;
    }
    QString error() const { return m_error; }

    // Takes only JSON numbers with no fraction inside lowest to highest: 3.0 gives 3, while 3.5 or
    // "3" give nullopt. The range check comes before the cast, so the cast only sees values inside
    // int.
    static std::optional<int> wholeNumber(const QJsonValue &value, int lowest, int highest)
    {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (number != std::floor(number) || number < lowest || number > highest)
            return std::nullopt;
        return static_cast<int>(number);
    }

    bool list(const QJsonObject &object, const QString &key, const QString &place, QJsonArray &out)
    {
        const QJsonValue value = object.value(key);
        // A missing key is no error and leaves out empty; a key that is present must hold a list.
        if (value.isUndefined())
            return true;
        if (!value.isArray())
            return fail(place, QStringLiteral("a list"), value);
        out = value.toArray();
        return true;
    }

    bool name(const QJsonObject &object, const QString &place, QString &out)
    {
        const QJsonValue value = object.value(QStringLiteral("name"));
        if (!value.isString() || value.toString().isEmpty())
            return fail(place + QStringLiteral(".name"), QStringLiteral("a name that is not empty"), value);
        out = value.toString();
        return true;
    }

    bool unit(const QJsonValue &value, const QString &place, ShowUnit &out)
    {
        if (!value.isObject())
            return fail(place, QStringLiteral("a unit object"), value);
        // The whole object is kept first, so keys not read here survive a save.
        out.json = value.toObject();
        if (!name(out.json, place, out.name))
            return false;
        const QJsonValue host = out.json.value(QStringLiteral("host"));
        if (!host.isString() || host.toString().isEmpty())
            return fail(place + QStringLiteral(".host"), QStringLiteral("a host name or address"), host);
        out.host = host.toString();
        const QJsonValue port = out.json.value(QStringLiteral("port"));
        // Without a port, the default from ShowUnit stays.
        if (!port.isUndefined()) {
            const auto number = wholeNumber(port, 1, 65535);
            if (!number)
                return fail(place + QStringLiteral(".port"), QStringLiteral("a port from 1 to 65535"), port);
            out.port = *number;
        }
        const QJsonValue unitPort = out.json.value(QStringLiteral("unitPort"));
        if (!unitPort.isUndefined()) {
            const auto number = wholeNumber(unitPort, 1, 65535);
            if (!number)
                return fail(place + QStringLiteral(".unitPort"), QStringLiteral("a port from 1 to 65535"), unitPort);
            out.unitPort = *number;
        }
        QJsonArray safe;
        if (!list(out.json, QStringLiteral("safe"), place + QStringLiteral(".safe"), safe))
            return false;
        for (qsizetype i = 0; i < safe.size(); ++i) {
            const QString at = place + QStringLiteral(".safe[") + QString::number(i) + u']';
            const auto channel = wholeNumber(safe.at(i), 1, protocol::Channels);
            if (!channel)
                return fail(at, QStringLiteral("a channel from 1 to %1").arg(protocol::Channels), safe.at(i));
            // Each channel may appear once; the order is kept as the file gives it.
            if (out.safe.contains(*channel))
                return failWith(at, QStringLiteral("channel ") + QString::number(*channel) + QStringLiteral(" is listed twice"));
            out.safe.append(*channel);
        }
        return true;
    }

    // In a scene a position may be null (left alone); in an undo entry all six are known.
    bool unitLevels(const QJsonValue &value, const QString &place, bool nullAllowed, UnitLevels &out)
    {
        if (!value.isObject())
            return fail(place, QStringLiteral("an object with levels and mode"), value);
        out.json = value.toObject();
        const QJsonValue levels = out.json.value(QStringLiteral("levels"));
        // The length must equal the size of Levels, and it is checked before any slot is written.
        if (!levels.isArray() || levels.toArray().size() != int(out.levels.size()))
            return fail(place + QStringLiteral(".levels"), QStringLiteral("a list of six fader positions"), levels);
        const QJsonArray positions = levels.toArray();
        for (qsizetype i = 0; i < positions.size(); ++i) {
            const QJsonValue position = positions.at(i);
            // A null leaves the slot as nullopt: the channel is left alone.
            if (nullAllowed && position.isNull())
                continue;
            const auto number = wholeNumber(position, protocol::TopPosition, protocol::OffPosition);
            if (!number) {
                const QString expected = QStringLiteral("a fader position from %1 to %2")
                                             .arg(protocol::TopPosition)
                                             .arg(protocol::OffPosition);
                return fail(place + QStringLiteral(".levels[") + QString::number(i) + u']',
                            nullAllowed ? expected + QStringLiteral(" or null") : expected, position);
            }
            out.levels[std::size_t(i)] = *number;
        }
        const QJsonValue mode = out.json.value(QStringLiteral("mode"));
        // A known name sets the mode, and a missing key leaves it nullopt; any other value, an
        // unknown string included, is refused.
        const std::optional<protocol::Mode> named =
            mode.isString() ? protocol::modeFromName(mode.toString().toStdString()) : std::nullopt;
        if (named)
            out.mode = named;
        else if (!mode.isUndefined())
            return fail(place + QStringLiteral(".mode"), QStringLiteral("\"remote\", \"local\" or no mode"), mode);
        return true;
    }

    bool unitsByName(const QJsonObject &object, const QString &place, const Show &show, bool nullAllowed,
                     QMap<QString, UnitLevels> &out)
    {
        const QJsonValue value = object.value(QStringLiteral("units"));
        if (value.isUndefined())
            return true;
        if (!value.isObject())
            return fail(place + QStringLiteral(".units"), QStringLiteral("an object of units by name"), value);
        const QJsonObject units = value.toObject();
        for (auto it = units.begin(); it != units.end(); ++it) {
            const QString at = place + QStringLiteral(".units") + quoted(it.key());
            // Names must match a unit already in show, which is why units are read before scenes
            // and undo.
            if (!show.unit(it.key()))
                return failWith(at, QStringLiteral("no unit named \"") + it.key() + QStringLiteral("\" in units"));
            // out[key] makes the entry before it is filled; on failure the whole read fails and no
            // Show is returned.
            if (!unitLevels(it.value(), at, nullAllowed, out[it.key()]))
                return false;
        }
        return true;
    }

    bool scene(const QJsonValue &value, const QString &place, const Show &show, Scene &out)
    {
        if (!value.isObject())
            return fail(place, QStringLiteral("a scene object"), value);
        out.json = value.toObject();
        if (!name(out.json, place, out.name))
            return false;
        const QJsonValue fade = out.json.value(QStringLiteral("fade"));
        if (!fade.isUndefined()) {
            // Both 0 and 60 are accepted; a missing fade keeps 0.
            if (!fade.isDouble() || !(fade.toDouble() >= 0 && fade.toDouble() <= LongestFade))
                return fail(place + QStringLiteral(".fade"), QStringLiteral("seconds from 0 to 60"), fade);
            out.fade = fade.toDouble();
        }
        return unitsByName(out.json, place, show, true, out.units);
    }

    bool undoEntry(const QJsonValue &value, const QString &place, const Show &show, UndoEntry &out)
    {
        if (!value.isObject())
            return fail(place, QStringLiteral("an undo object"), value);
        out.json = value.toObject();
        const QJsonValue scene = out.json.value(QStringLiteral("scene"));
        if (!scene.isUndefined() && !scene.isString())
            return fail(place + QStringLiteral(".scene"), QStringLiteral("a scene name"), scene);
        // A missing scene gives an empty name, the "not known" case of UndoEntry.
        out.scene = scene.toString();
        return unitsByName(out.json, place, show, false, out.units);
    }

    bool header(const QJsonObject &json)
    {
        const QJsonValue format = json.value(QStringLiteral("format"));
        // The value must be exactly this string; a missing key or any other type fails.
        if (format != QJsonValue(Format))
            return fail(QStringLiteral("format"), u'"' + Format + u'"', format);
        const QJsonValue version = json.value(QStringLiteral("version"));
        // The range 1 to 1 accepts the number 1 alone.
        if (!wholeNumber(version, 1, 1)) {
            return fail(QStringLiteral("version"),
                        QStringLiteral("version ") + QString::number(Show::Version) + QStringLiteral(" (the version this program reads)"), version);
        }
        return true;
    }

    bool show(const QJsonObject &json, Show &out)
    {
        // Kept whole, so top-level keys not read here are written back by showToJson().
        out.json = json;
        if (!header(json))
            return false;
        QJsonArray units;
        if (!list(json, QStringLiteral("units"), QStringLiteral("units"), units))
            return false;
        for (qsizetype i = 0; i < units.size(); ++i) {
            const QString at = QStringLiteral("units[") + QString::number(i) + u']';
            ShowUnit unit;
            if (!this->unit(units.at(i), at, unit))
                return false;
            if (out.unit(unit.name))
                return failWith(at + QStringLiteral(".name"), QStringLiteral("a second unit named \"") + unit.name + u'"');
            // Host names are matched without regard to case, so "Desk.local" and "desk.local" on
            // one port clash.
            if (const ShowUnit *same = out.unitAt(unit.host, unit.port))
                return failWith(at, QStringLiteral("the same host and port as unit \"") + same->name + u'"');
            out.units.append(unit);
        }
        QJsonArray scenes;
        if (!list(json, QStringLiteral("scenes"), QStringLiteral("scenes"), scenes))
            return false;
        for (qsizetype i = 0; i < scenes.size(); ++i) {
            const QString at = QStringLiteral("scenes[") + QString::number(i) + u']';
            Scene scene;
            if (!this->scene(scenes.at(i), at, out, scene))
                return false;
            if (out.scene(scene.name))
                return failWith(at + QStringLiteral(".name"), QStringLiteral("a second scene named \"") + scene.name + u'"');
            out.scenes.append(scene);
        }
        // Cue names are not checked against scenes, since a cue may name a scene not stored yet.
        return cues(json, out) && undo(json, out);
    }

    bool cues(const QJsonObject &json, Show &out)
    {
        QJsonArray cues;
        if (!list(json, QStringLiteral("cues"), QStringLiteral("cues"), cues))
            return false;
        for (qsizetype i = 0; i < cues.size(); ++i) {
            if (!cues.at(i).isString())
                return fail(QStringLiteral("cues[") + QString::number(i) + u']', QStringLiteral("a scene name"), cues.at(i));
            out.cues.append(cues.at(i).toString());
        }
        const QJsonValue position = json.value(QStringLiteral("cuePosition"));
        if (position.isUndefined())
            return true;
        // The range is 0 to the number of cues minus one: three cues allow 0, 1 or 2, and with no
        // cues every cuePosition fails.
        out.cuePosition = wholeNumber(position, 0, int(out.cues.size()) - 1);
        if (!out.cuePosition)
            return fail(QStringLiteral("cuePosition"), QStringLiteral("the index of a cue in cues"), position);
        return true;
    }

    bool undo(const QJsonObject &json, Show &out)
    {
        QJsonArray undo;
        if (!list(json, QStringLiteral("undo"), QStringLiteral("undo"), undo))
            return false;
        for (qsizetype i = 0; i < undo.size(); ++i) {
            UndoEntry entry;
            if (!undoEntry(undo.at(i), QStringLiteral("undo[") + QString::number(i) + u']', out, entry))
                return false;
            out.undo.append(entry);
        }
        return true;
    }

private:
    QString m_error;
};

QJsonArray levelsToJson(const Levels &levels)
{
    QJsonArray out;
    for (const std::optional<int> &level : levels)
        out.append(level ? QJsonValue(*level) : QJsonValue(QJsonValue::Null));
    return out;
}

QJsonObject unitLevelsToJson(const UnitLevels &unit)
{
    // Starting from the kept object keeps unknown keys; levels are always written in full.
    QJsonObject out = unit.json;
    out.insert(QStringLiteral("levels"), levelsToJson(unit.levels));
    if (unit.mode)
        out.insert(QStringLiteral("mode"), modeWord(*unit.mode));
    else
        out.remove(QStringLiteral("mode"));
    return out;
}

QJsonObject unitsToJson(const QMap<QString, UnitLevels> &units)
{
    QJsonObject out;
    for (auto it = units.begin(); it != units.end(); ++it)
        out.insert(it.key(), unitLevelsToJson(it.value()));
    return out;
}

// A field keeps its absence while it holds its default.
template<typename Value>
void insertUnlessDefault(QJsonObject &object, const QString &key, const Value &value, bool isDefault)
{
    // A key the file had is written even at its default, and a missing key stays missing: port
    // 10001 stays absent if the file left it out, but stays written if the file had it.
    if (isDefault && !object.contains(key))
        return;
    object.insert(key, value);
}

QJsonObject unitToJson(const ShowUnit &unit)
{
    QJsonObject out = unit.json;
    out.insert(QStringLiteral("name"), unit.name);
    out.insert(QStringLiteral("host"), unit.host);
    insertUnlessDefault(out, QStringLiteral("port"), unit.port, unit.port == ShowUnit{}.port);
    QJsonArray safe;
    for (int channel : unit.safe)
        safe.append(channel);
    insertUnlessDefault(out, QStringLiteral("safe"), safe, safe.isEmpty());
    return out;
}

QJsonObject sceneToJson(const Scene &scene)
{
    QJsonObject out = scene.json;
    out.insert(QStringLiteral("name"), scene.name);
    insertUnlessDefault(out, QStringLiteral("fade"), scene.fade, scene.fade == 0);
    insertUnlessDefault(out, QStringLiteral("units"), unitsToJson(scene.units), scene.units.isEmpty());
    return out;
}

QJsonObject undoEntryToJson(const UndoEntry &entry)
{
    QJsonObject out = entry.json;
    insertUnlessDefault(out, QStringLiteral("scene"), entry.scene, entry.scene.isEmpty());
    insertUnlessDefault(out, QStringLiteral("units"), unitsToJson(entry.units), entry.units.isEmpty());
    return out;
}

} // namespace

QJsonObject sceneJson(const Scene &scene) { return sceneToJson(scene); }

// Returns either a Show or the text of the first failure.
ShowFromJson showFromJson(const QJsonObject &json)
{
    Reader reader;
    Show show;
    if (!reader.show(json, show))
        return {std::nullopt, reader.error()};
    return {show, {}};
}

QJsonObject showToJson(const Show &show)
{
    QJsonObject out = show.json;
    // Format and version are always written over whatever the kept object held.
    out.insert(QStringLiteral("format"), Format);
    out.insert(QStringLiteral("version"), Show::Version);
    QJsonArray units;
    for (const ShowUnit &unit : show.units)
        units.append(unitToJson(unit));
    insertUnlessDefault(out, QStringLiteral("units"), units, units.isEmpty());
    QJsonArray scenes;
    for (const Scene &scene : show.scenes)
        scenes.append(sceneToJson(scene));
    insertUnlessDefault(out, QStringLiteral("scenes"), scenes, scenes.isEmpty());
    insertUnlessDefault(out, QStringLiteral("cues"), QJsonArray::fromStringList(show.cues), show.cues.isEmpty());
    if (show.cuePosition)
        out.insert(QStringLiteral("cuePosition"), *show.cuePosition);
    else
        out.remove(QStringLiteral("cuePosition"));
    QJsonArray undo;
    for (const UndoEntry &entry : show.undo)
        undo.append(undoEntryToJson(entry));
    insertUnlessDefault(out, QStringLiteral("undo"), undo, undo.isEmpty());
    return out;
}
