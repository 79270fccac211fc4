/*
 * Resolves a scene recall, a cue move or an undo against the show file read anew from disk into a
 * SceneAction that holds the units to work, or into a refusal. A refusal from a file that cannot
 * be read is flagged as unreadable, any other is not. The action's later steps write back through
 * saveShow(): accept() moves a cue's position only if the cue list on disk still equals the one
 * resolved, undoKeeper() gives recalls and cues a keeper of undo state, and finished() removes the
 * units an undo restored from its entry.
 */
#include "scenes/recall/sceneactions.h"

#include "scenes/recall/undokeeper.h"
#include "scenes/showreading.h"
#include "scenes/showsaving.h"

namespace {

// Refusals made here never mark the file unreadable; only showFor() does.
ResolvedAction refused(const QString &why) { return {std::nullopt, why, false}; }

// The show as it is on disk, or why an action cannot be taken on it.
std::optional<Show> showFor(const QString &showPath, ResolvedAction &refusal)
{
    // A missing file and a failed read are treated alike: the read's error, marked unreadable, and
    // no show.
    ShowRead read = readShow(showPath);
    switch (read.status) {
    case ShowRead::Status::Read: return std::move(*read.show);
    case ShowRead::Status::Missing:
    case ShowRead::Status::Failed: refusal = {std::nullopt, read.error, true}; break;
    }
    return std::nullopt;
}

} // namespace

QString SceneAction::what() const
{
    switch (m_kind) {
    case Kind::Recall: return QStringLiteral("scene \"%1\"").arg(m_scene);
    case Kind::Cue: return QStringLiteral("cue %1 of %2, \"%3\"").arg(cueNumber()).arg(m_cueCount).arg(m_scene);
    case Kind::Undo: return QStringLiteral("undo");
    }
    return {};
}

Refusal SceneAction::accept()
{
    // Only a cue saves anything on accept; a recall or an undo has no position to move.
    if (m_kind != Kind::Cue)
        return std::nullopt;
    const ShowSaved saved = saveShow(m_showPath, [this](Show &onDisk) {
        // The cue list saved at resolve time is compared, so a list changed on disk meanwhile
        // refuses the cue and nothing is written.
        if (onDisk.cues != m_cues)
            return Refusal(QStringLiteral("the cue list changed meanwhile"));
        return setCuePosition(onDisk, m_cueIndex);
    });
    if (!saved.saved)
        return saved.error;
    return std::nullopt;
}

std::unique_ptr<UndoKeeper> SceneAction::undoKeeper() const
{
    // An undo gets no keeper, so it keeps no state of its own for undo.
    if (m_kind == Kind::Undo)
        return nullptr;
    return std::make_unique<UndoKeeper>(m_showPath, m_scene);
}

Refusal SceneAction::finished(const QStringList &recalled) const
{
    // Only an undo that brought back at least one unit writes to the file.
    if (m_kind != Kind::Undo || recalled.isEmpty())
        return std::nullopt;
    const ShowSaved saved
        = saveShow(m_showPath, [&](Show &onDisk) { return undoRestored(onDisk, m_undoId, recalled); });
    if (!saved.saved)
        return saved.error;
    return std::nullopt;
}

ResolvedAction SceneActions::recall(const QString &showPath, const QString &scene, const SceneRequest &request)
{
    ResolvedAction resolved;
    // On failure showFor() has already filled in the refusal and the unreadable flag.
    const std::optional<Show> show = showFor(showPath, resolved);
    if (!show)
        return resolved;
    const Scene *found = show->scene(scene);
    if (!found)
        return refused(QStringLiteral("no scene named \"%1\"").arg(scene));
    SceneAction action;
    action.m_kind = SceneAction::Kind::Recall;
    action.m_showPath = showPath;
    // The name is the one the show stores, not the one asked for.
    action.m_scene = found->name;
    action.m_work = sceneRecallWork(*show, *found, request.picked, request.fade, request.force);
    if (!action.m_work.error.isEmpty())
        return refused(action.m_work.error);
    return {std::move(action), {}, false};
}

ResolvedAction SceneActions::cue(const QString &showPath, CueMove move, const QString &jumpTo, const SceneRequest &request)
{
    ResolvedAction resolved;
    const std::optional<Show> show = showFor(showPath, resolved);
    if (!show)
        return resolved;
    const CueStep step = cueStep(*show, move, jumpTo);
    // cueStep() gives no index when the move cannot be made, with its reason.
    if (!step.index)
        return refused(step.refusal);
    const int index = *step.index;
    // Cue entries are scene names; a cue naming a scene the show lacks is refused, numbered from
    // 1.
    const QString name = show->cues.at(index);
    const Scene *scene = show->scene(name);
    if (!scene)
        return refused(QStringLiteral("cue %1 recalls scene \"%2\", which the show does not have").arg(index + 1).arg(name));
    SceneAction action;
    action.m_kind = SceneAction::Kind::Cue;
    action.m_showPath = showPath;
    action.m_scene = name;
    action.m_cueIndex = index;
    action.m_cueCount = static_cast<int>(show->cues.size());
    // Kept for accept() to compare with the list on disk.
    action.m_cues = show->cues;
    action.m_work = sceneRecallWork(*show, *scene, request.picked, request.fade, request.force);
    if (!action.m_work.error.isEmpty())
        return refused(action.m_work.error);
    return {std::move(action), {}, false};
}

ResolvedAction SceneActions::undo(const QString &showPath, const SceneRequest &request)
{
    ResolvedAction resolved;
    const std::optional<Show> show = showFor(showPath, resolved);
    if (!show)
        return resolved;
    // Only the newest entry can be undone.
    const std::optional<UndoEntry> entry = newestUndo(*show);
    if (!entry)
        return refused(QStringLiteral("nothing to undo"));
    SceneAction action;
    action.m_kind = SceneAction::Kind::Undo;
    action.m_showPath = showPath;
    action.m_scene = entry->scene;
    // The entry's id lets finished() find the entry again in the file as it is then.
    action.m_undoId = undoRecallId(*entry);
    action.m_work = undoWork(*show, *entry, request.picked, request.fade, request.force);
    if (!action.m_work.error.isEmpty())
        return refused(action.m_work.error);
    return {std::move(action), {}, false};
}
