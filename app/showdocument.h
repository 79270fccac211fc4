#pragma once

#include "link/protocol/texts.h"
#include "scenes/recall/sceneactions.h"
#include "scenes/showoperations.h"
#include "scenes/showreading.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OperatorPrompts;
class StateRead;
class UndoKeeper;
class UnitRecall;
class UnitSession;

// How the operator asked for a recall.
struct RecallChoice
{
    // None: the scene's own fade (an undo's: none).
    std::optional<std::chrono::milliseconds> fade;
    // Also to a unit that shows Local.
    bool force = false;
};

// The show file the Scenes window works on, and what it does with the window's unit: stores
// the unit's state as a scene, recalls scenes and cues on it, undoes. It owns the file's path,
// the show as last read from the file (read again after every change, so what is listed is
// what is on disk) and the one recall or store that runs at a time; the widgets show what it
// signals. The unit is the session's: a recall works the unit the window is connected to.
class ShowDocument : public QObject
{
    Q_OBJECT

public:
    // prompts: where "Please Connect" goes, as the main window says it.
    ShowDocument(UnitSession &session, OperatorPrompts &prompts, QObject *parent = nullptr);
    ~ShowDocument() override;

    // Works on this file from now on; a name with no file yet is a new show, written by the
    // first change.
    void open(const QString &path);
    const QString &path() const { return m_path; }
    // What the file held when last read.
    const ShowRead &shown() const { return m_read; }
    // A recall, an undo or a store is running.
    bool isBusy() const;

    // The operator's actions. Each reads the file anew first; a refusal is reported and
    // nothing is sent.
    void store(const QString &scene);
    // A scene by its name: the cue position stays.
    void recall(const QString &scene, RecallChoice choice);
    // GO, back or a jump (to a cue number from 1, or a scene name), remembered in the file.
    void cue(CueMove move, RecallChoice choice, const QString &jumpTo = {});
    void undo(RecallChoice choice);
    void addCue(const QString &scene);

signals:
    // The show was read anew from its file (or another file was opened).
    void showRead();
    void busyChanged(bool busy);
    // One line for the operator: a recall's result, prefixed with the unit's name, or why
    // nothing was done.
    void reported(const QString &line);

private:
    bool readForAction();
    void reload();
    bool connected();
    SceneRequest requestFor(RecallChoice choice) const;
    std::optional<SceneAction> accepted(ResolvedAction resolved, const QString &refusalPrefix = {});
    void run(const SceneAction &action, const QString &what);
    void stored(const QString &scene, const QString &host, int port, const protocol::StateDump &dump);
    void endStore(const QString &line);
    void setBusy(bool busy);
    void linkStatusChanged(protocol::LinkStatus status);

    UnitSession &m_session;
    OperatorPrompts &m_prompts;
    QString m_path;
    ShowRead m_read;
    std::unique_ptr<UnitRecall> m_recall;
    std::unique_ptr<UndoKeeper> m_keeper;
    std::unique_ptr<StateRead> m_stateRead;
    bool m_busy = false;
};
