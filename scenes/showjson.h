#pragma once

#include "scenes/show.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The show file's JSON, both ways. The fields other tools share:
//   format "klv640-show", version 1, units [{name, host, port, safe}],
//   scenes [{name, fade, units {NAME: {levels, mode}}}], cues [NAME...]
// and the fields of this program beside them:
//   cuePosition: index in cues of the last cue gone (absent before the first GO);
//   undo: [{scene, units {NAME: {levels (six positions), mode}}}], newest last.
//
// Refused, with the place and what was expected: a format other than "klv640-show", a version
// other than 1, a field of the wrong type, an empty or repeated unit or scene name, two units at
// one host and port, a port outside 1..65535, a safe channel outside the unit's channels or listed twice, a fade
// outside 0..60 seconds, levels that are not one entry a channel of null or a fader position, a mode
// other than "remote" or "local", a scene or undo entry naming a unit that is not in units, a
// cuePosition outside the cue list, an undo entry with a null position.
// Accepted: fields not named here (kept as they are), absent units, scenes, cues and undo
// (empty), an absent port (10001), safe (none), fade (0) or mode (left alone), a cue naming a
// scene not stored (yet), any number of undo entries.
struct ShowFromJson
{
    std::optional<Show> show;
    QString error; // when there is no show: where, then what was expected and what was found
};

ShowFromJson showFromJson(const QJsonObject &json);

// Known fields from the typed members, every other field as it was read. A field that was
// absent stays absent while it holds its default.
QJsonObject showToJson(const Show &show);
// One scene as the show file holds it.
QJsonObject sceneJson(const Scene &scene);
