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
    std::optional<protocol::Mode> mode;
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

// The undo entry of one recall is found by the id the recall gives it (its "recall" field);
// each unit's state is kept in it before the unit is sent anything. The first unit kept makes
// the entry, the newest of the history.
QString undoRecallId(const UndoEntry &entry);
Refusal keepBeforeRecall(Show &show, const QString &recallId, const QString &scene,
                         const QMap<QString, UnitLevels> &units, int kept = UndoKept);
// The newest entry, unless nothing is left to undo.
std::optional<UndoEntry> newestUndo(const Show &show);
// An undo brought these units of the entry back: they leave it, and the entry goes once none
// is left (a unit that could not be reached stays, to be undone again).
Refusal undoRestored(Show &show, const QString &recallId, const QStringList &units);

// Where GO, back and a jump lead in the cue list: the index of the cue to recall, or why none.
enum class CueMove { Go, Back, Jump };
struct CueStep
{
    std::optional<int> index;
    QString refusal;
};
// A jump names its cue by its number (from 1) or by the scene it recalls.
CueStep cueStep(const Show &show, CueMove move, const QString &jumpTo = {});
