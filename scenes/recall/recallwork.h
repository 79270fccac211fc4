#pragma once

#include "scenes/recall/unitrecall.h"
#include "scenes/show.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

// A unit picked for a recall: by its name in the show, or by address.
struct UnitPick
{
    QString name; // when set, the unit of the show with this name
    QString host;
    int port = 10001;
};

// One unit of a recall: its name in the show, where it is, and what it is brought to.
struct UnitToRecall
{
    QString name;
    QString host;
    int port = 10001;
    RecallTarget target;
};

struct RecallWork
{
    QList<UnitToRecall> units;
    QString error; // why nothing can be recalled; then units is empty
};

// The units a recall of `scene` works: all of the show's units the scene names, or the picked
// ones. A picked unit the scene has no part for takes the scene's part when the scene has
// exactly one unit (a scene stored from one unit recalls on any other). Each unit keeps its
// recall-safe channels; a fade given overrides the scene's.
RecallWork sceneRecallWork(const Show &show, const Scene &scene, const QList<UnitPick> &picked,
                           std::optional<std::chrono::milliseconds> fade, bool force);

// The units an undo brings back to the state the entry kept (without a fade unless given).
RecallWork undoWork(const Show &show, const UndoEntry &entry, const QList<UnitPick> &picked,
                    std::optional<std::chrono::milliseconds> fade, bool force);

// The show file's part of a unit's state.
UnitLevels unitLevelsOf(const protocol::StateDump &dump);

// A fade in seconds, as the show file and the command line give it, in milliseconds.
std::chrono::milliseconds fadeTime(double seconds);
constexpr double LongestFadeSeconds = 60;
