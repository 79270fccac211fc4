#pragma once

#include "scenes/recall/recallwork.h"
#include "scenes/showoperations.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class UndoKeeper;

// The show-file half of every scene action (a scene recalled by name, a cue gone by GO, back or
// a jump, the newest recall undone), for every front end: which units get what, where the cue
// list stands, the undo history, and why an action is refused. The front end only runs the
// units' recalls (UnitRecall on their sessions) and tells the result.
//
// The cue position moves when the action is accepted, before anything is sent: the cue is gone
// once its recall begins, whatever each unit makes of it. It is saved to the show file as the
// file is then; a cue list changed on disk since the action was resolved refuses the action,
// and nothing is sent. A recall keeps each unit's state in the undo history before the unit is
// sent anything (UndoKeeper); an undo drops the units it brought back from its entry.

// How the units are picked and worked.
struct SceneRequest
{
    QList<UnitPick> picked; // none: every unit of the show the scene (or undo entry) names
    std::optional<std::chrono::milliseconds> fade; // none: the scene's own (an undo's: none)
    bool force = false;                            // also to a unit that shows Local
};

class SceneAction
{
public:
    enum class Kind { Recall, Cue, Undo };

    Kind kind() const { return m_kind; }
    // The scene recalled; for an undo the scene of the recall undone (empty when not known).
    const QString &scene() const { return m_scene; }
    // A cue's number (from 1) and the length of the cue list.
    int cueNumber() const { return m_cueIndex + 1; }
    int cueCount() const { return m_cueCount; }
    const QList<UnitToRecall> &units() const { return m_work.units; }
    // What is done, for the log and the results: `scene "X"`, `cue 2 of 3, "X"`, `undo`.
    QString what() const;

    // Takes the action on, before anything is sent: a cue's position moves and is saved. The
    // refusal, when the show file could not take it; then nothing is to be sent.
    Refusal accept();
    // Keeps each unit's state for undo before it is sent anything; none for an undo.
    std::unique_ptr<UndoKeeper> undoKeeper() const;
    // Once the units are worked: an undo drops the units it brought back (by show name) from
    // its entry. Why the show file could not take it, or nothing.
    Refusal finished(const QStringList &recalled) const;

private:
    friend struct SceneActions;

    Kind m_kind = Kind::Recall;
    QString m_showPath;
    QString m_scene;
    int m_cueIndex = -1;
    int m_cueCount = 0;
    QStringList m_cues; // the cue list the cue was resolved in
    QString m_undoId;
    RecallWork m_work;
};

// An action resolved from the show file as it is now, or why not.
struct ResolvedAction
{
    std::optional<SceneAction> action;
    QString refusal;
    bool unreadable = false; // the show file is missing or not a valid show (refusal says which)
};

struct SceneActions
{
    static ResolvedAction recall(const QString &showPath, const QString &scene, const SceneRequest &request);
    // GO, back, or a jump to a cue by its number (from 1) or its scene's name.
    static ResolvedAction cue(const QString &showPath, CueMove move, const QString &jumpTo, const SceneRequest &request);
    static ResolvedAction undo(const QString &showPath, const SceneRequest &request);
};
