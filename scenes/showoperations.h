#pragma once

#include "scenes/show.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Changes to a show, each a transition of the value alone: saving applies them to the file as
// it is at that moment, so two programs saving at once both keep their change. Each returns the
// reason it refused (and then left the show as it was), or nothing.
using Refusal = std::optional<QString>;

// A unit as read for a scene: where it is, its positions and its mode.
struct UnitState
{
    QString host;
    int port = 10001;
    Levels levels;
    std::optional<UnitMode> mode;
};

// The name of the unit at host and port, adding it as "HOST:PORT" when the show has none there.
QString unitNamed(Show &show, const QString &host, int port);

// Stores a scene of exactly these units; a scene stored again keeps its fade and every field
// but its units' levels and modes (and each unit's own other fields).
Refusal storeScene(Show &show, const QString &name, const QList<UnitState> &units);
Refusal deleteScene(Show &show, const QString &name);
// Cues that named the scene follow it.
Refusal renameScene(Show &show, const QString &name, const QString &newName);
Refusal setSafeChannels(Show &show, const QString &unit, QList<int> channels);
// The position stays when the cue it points at is unchanged; otherwise it goes back to the start.
Refusal setCues(Show &show, const QStringList &cues);
Refusal setCuePosition(Show &show, std::optional<int> position);

constexpr int UndoKept = 10;
// Keeps the newest `kept` entries (never fewer than UndoKept).
Refusal pushUndo(Show &show, const UndoEntry &entry, int kept = UndoKept);
// The newest entry, taken off the history.
std::optional<UndoEntry> popUndo(Show &show);
