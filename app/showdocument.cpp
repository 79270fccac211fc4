/*
 * Holds a show file's path and its last read, and carries out the operator's actions against the
 * session's unit. Every action first rereads the file through readForAction. A recall, cue or undo
 * then checks the link, resolves the action through SceneActions, lets it accept, and runs one
 * UnitRecall; a store runs one StateRead and saves the dump into the file. While either runs,
 * m_busy is set and new actions return at once. Completion releases the worker, reloads the file,
 * reports a line and clears busy, and a new Connect aborts whatever is running.
 */
#include "app/showdocument.h"

#include "scenes/recall/stateread.h"
#include "link/unitsession.h"
#include "platform/operatorprompts.h"
#include "platform/latin1text.h"
#include "scenes/recall/undokeeper.h"
#include "scenes/recall/unitrecall.h"
#include "scenes/showsaving.h"

namespace {

// Puts the text in double quotes, so Intro becomes "Intro" in report lines.
QString quoted(const QString &text) { return u'"' + text + u'"'; }

} // namespace

ShowDocument::ShowDocument(UnitSession &session, OperatorPrompts &prompts, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_prompts(prompts)
{
    // Watches the link status so that a reconnect can abort a running recall or store.
    connect(&m_session.shown(), &ShownState::linkStatusChanged, this, &ShowDocument::linkStatusChanged);
}

ShowDocument::~ShowDocument() = default;

bool ShowDocument::isBusy() const { return m_busy; }

void ShowDocument::open(const QString &path)
{
    // Ignored while busy. Only a Failed read is reported: a Missing file simply starts a new show.
    if (m_busy || path.isEmpty())
        return;
    m_path = path;
    reload();
    if (m_read.status == ShowRead::Status::Failed)
        emit reported(m_read.error);
}

void ShowDocument::reload()
{
    // showRead is emitted after every read, whether or not the file changed.
    m_read = readShow(m_path);
    emit showRead();
}

// The file as it is now, unless it cannot be worked on: then why, for the operator.
bool ShowDocument::readForAction()
{
    if (m_busy)
        return false;
    if (m_path.isEmpty()) {
        emit reported(QStringLiteral("No show file: open one first (Open show...)"));
        return false;
    }
    // Rereading here makes the action work on what is on disk now, including changes made outside
    // this window.
    reload();
    if (m_read.status == ShowRead::Status::Failed) {
        emit reported(m_read.error);
        return false;
    }
    return true;
}

// Without a link the operator is asked to connect, as a fader move asks.
bool ShowDocument::connected()
{
    if (m_session.isConnected())
        return true;
    const QString text = latin1Text(protocol::message::PleaseConnect);
    emit reported(text);
    // The text goes both to the results and to a message for the operator.
    m_prompts.message(text);
    return false;
}

SceneRequest ShowDocument::requestFor(RecallChoice choice) const
{
    // The request names a single unit, the session's current host and port, together with the
    // operator's fade and force.
    return SceneRequest{{UnitPick{{}, m_session.host(), m_session.port()}}, choice.fade, choice.force};
}

// The action taken on (a cue's position saved), or why not, for the operator.
std::optional<SceneAction> ShowDocument::accepted(ResolvedAction resolved, const QString &refusalPrefix)
{
    // The refusal comes either from resolving the action or from its accept(). After a refusal the
    // file is reread so the lists match it; undo passes "Undo: " as the prefix, giving "Undo:
    // <reason>".
    std::optional<QString> refusal;
    if (!resolved.action)
        refusal = resolved.refusal;
    else
        refusal = resolved.action->accept();
    if (refusal) {
        reload();
        emit reported(refusalPrefix + *refusal);
        return std::nullopt;
    }
    return std::move(resolved.action);
}

void ShowDocument::store(const QString &scene)
{
    if (!readForAction())
        return;
    if (!connected())
        return;
    // Where the unit is now: a new Connect during the read ends it.
    const QString host = m_session.host();
    const int port = m_session.port();
    // No earlier read can still be running here, because readForAction refuses while busy. The
    // lambdas capture host and port by value, so the report names the unit the read started on.
    m_stateRead = std::make_unique<StateRead>(m_session);
    connect(m_stateRead.get(), &StateRead::read, this,
            [this, scene, host, port](const protocol::StateDump &dump) { stored(scene, host, port, dump); });
    connect(m_stateRead.get(), &StateRead::failed, this, [this, scene, host, port](const QString &why) {
        endStore(QStringLiteral("%1:%2: scene %3 not stored: %4").arg(host).arg(port).arg(quoted(scene), why));
    });
    // Busy is set before start(): a start that fails at once ends through endStore, and that
    // setBusy(false) must come after this one.
    setBusy(true);
    m_stateRead->start();
}

void ShowDocument::stored(const QString &scene, const QString &host, int port, const protocol::StateDump &dump)
{
    QString unit;
    const UnitLevels state = unitLevelsOf(dump);
    const ShowSaved saved = saveShow(m_path, [&](Show &show) -> Refusal {
        // Runs inside saveShow, so unit stays empty if the callback is never called; the failure
        // line then falls back to "host:port".
        unit = unitNamed(show, host, port);
        return storeScene(show, scene, {UnitState{host, port, state.levels, state.mode}});
    });
    reload();
    if (!saved.saved) {
        if (unit.isEmpty())
            unit = QStringLiteral("%1:%2").arg(host).arg(port);
        endStore(QStringLiteral("%1: scene %2 not stored: %3").arg(unit, quoted(scene), saved.error));
        return;
    }
    endStore(QStringLiteral("%1: stored scene %2").arg(unit, quoted(scene)));
}

void ShowDocument::endStore(const QString &line)
{
    // Done with; it goes once the signal that brought us here has returned.
    m_stateRead.release()->deleteLater();
    emit reported(line);
    // Busy is cleared last, so the report is already out when the buttons come back.
    setBusy(false);
}

void ShowDocument::recall(const QString &scene, RecallChoice choice)
{
    if (!readForAction() || !connected())
        return;
    if (const std::optional<SceneAction> action = accepted(SceneActions::recall(m_path, scene, requestFor(choice))))
        run(*action, QStringLiteral("scene %1").arg(quoted(action->scene())));
}

void ShowDocument::cue(CueMove move, RecallChoice choice, const QString &jumpTo)
{
    if (!readForAction() || !connected())
        return;
    // Reports as cue number and scene, e.g. cue 3 "Intro".
    if (const std::optional<SceneAction> action = accepted(SceneActions::cue(m_path, move, jumpTo, requestFor(choice))))
        run(*action, QStringLiteral("cue %1 %2").arg(action->cueNumber()).arg(quoted(action->scene())));
}

void ShowDocument::undo(RecallChoice choice)
{
    if (!readForAction() || !connected())
        return;
    if (const std::optional<SceneAction> action
        = accepted(SceneActions::undo(m_path, requestFor(choice)), QStringLiteral("Undo: ")))
        run(*action, action->scene().isEmpty() ? QStringLiteral("undo") : QStringLiteral("undo of %1").arg(quoted(action->scene())));
}

void ShowDocument::addCue(const QString &scene)
{
    if (!readForAction())
        return;
    // The name must belong to a scene in the show just read; the cue list gets it appended at its
    // end, and setCues decides whether that is accepted.
    if (!m_read.show || !m_read.show->scene(scene)) {
        emit reported(QStringLiteral("No scene named %1 in the show").arg(quoted(scene)));
        return;
    }
    const ShowSaved saved = saveShow(m_path, [&](Show &show) { return setCues(show, show.cues + QStringList{scene}); });
    reload();
    if (!saved.saved)
        emit reported(QStringLiteral("Cue not added: %1").arg(saved.error));
}

void ShowDocument::run(const SceneAction &action, const QString &what)
{
    // Only the action's first unit is recalled, so the action must list at least one.
    const UnitToRecall unit = action.units().constFirst();
    m_keeper = action.undoKeeper();
    m_recall = std::make_unique<UnitRecall>(m_session, unit.target);
    if (m_keeper)
        m_recall->setKeeper(m_keeper->keeperFor(unit));
    connect(m_recall.get(), &UnitRecall::finished, this, [this, action, unit, what] {
        const RecallResult result = m_recall->result();
        // Both go once the signal that brought us here has returned.
        m_recall.release()->deleteLater();
        if (m_keeper)
            m_keeper.release()->deleteLater();
        const bool recalled = result.outcome == RecallResult::Outcome::Recalled;
        // Passes the unit's name only when it was recalled; any refusal from finishing the undo
        // history is reported before the result.
        if (const Refusal kept = action.finished(recalled ? QStringList{unit.name} : QStringList{}))
            emit reported(QStringLiteral("%1: the undo history still holds this undo: %2").arg(unit.name, *kept));
        reload();
        emit reported(QStringLiteral("%1: %2: %3").arg(unit.name, what, result.text));
        setBusy(false);
    });
    // The file is reread before the recall starts, since accept may have written to it.
    reload();
    setBusy(true);
    m_recall->start();
}

void ShowDocument::setBusy(bool busy)
{
    // busyChanged is emitted only on a real change.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

// A new Connect leaves whatever was asked of the old link unanswered.
void ShowDocument::linkStatusChanged(protocol::LinkStatus status)
{
    // Only a change to Connecting acts. An aborted StateRead ends through failed and then
    // endStore, which clears busy.
    if (status != protocol::LinkStatus::Connecting)
        return;
    const QString why = QStringLiteral("ended by a new Connect");
    if (m_recall)
        m_recall->abort(why);
    if (m_stateRead)
        m_stateRead->abort(why);
}
