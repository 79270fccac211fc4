#pragma once

#include "link/protocol/levelscale.h"
#include "link/protocol/mode.h"
#include "link/protocol/texts.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// A show as the show file holds it: units, scenes, the cue list with where it stands, and the
// undo history. Every element keeps the JSON object it was read from (`json`), so fields this
// program does not know survive a save; the typed members win over what `json` says.

// A fader position for each channel, from the top (+12 dB) to Off; nullopt is a channel the
// scene leaves alone.
using Levels = std::array<std::optional<int>, protocol::Channels>;

struct ShowUnit
{
    QString name;
    QString host;
    int port = 10001;
    // Where klv640d offers this unit to other controllers; none: the service's own choice.
    std::optional<int> unitPort;
    QList<int> safe; // recall-safe channels, from 1, in the order the file lists them
    QJsonObject json;
};

// One unit's part of a scene, or of an undo entry.
struct UnitLevels
{
    Levels levels;
    std::optional<protocol::Mode> mode; // nullopt: the mode is left alone
    QJsonObject json;
};

struct Scene
{
    QString name;
    double fade = 0; // seconds, 0 to 60
    QMap<QString, UnitLevels> units; // by the unit's show name
    QJsonObject json;
};

// What a recall changed, to put it back: for each unit touched, its six positions and its mode
// as they were before the recall.
struct UndoEntry
{
    QString scene; // the scene recalled, empty when not known
    QMap<QString, UnitLevels> units;
    QJsonObject json;
};

struct Show
{
    static constexpr int Version = 1;

    QList<ShowUnit> units;
    QList<Scene> scenes;
    QStringList cues; // scene names; a cue may name a scene not stored yet
    std::optional<int> cuePosition; // index in cues of the last cue gone; nullopt before the first
    QList<UndoEntry> undo; // newest last
    QJsonObject json;

    const ShowUnit *unit(const QString &name) const;
    ShowUnit *unit(const QString &name);
    const ShowUnit *unitAt(const QString &host, int port) const;
    const Scene *scene(const QString &name) const;
    Scene *scene(const QString &name);
    // The number (from 1) of the last cue gone, as people count cues; nullopt before the first.
    std::optional<int> lastCueNumber() const;
};

// The mode's word in the show file ("remote", "local").
QString modeWord(protocol::Mode mode);

// A channel number (from 1) the unit has.
constexpr bool isChannel(int channel) { return channel >= 1 && channel <= protocol::Channels; }
// A fader position the unit has.
constexpr bool isPosition(int position) { return position >= protocol::TopPosition && position <= protocol::OffPosition; }
