#include "app/showdocument.h"

#include "app/stateread.h"
#include "link/unitsession.h"
#include "platform/operatorprompts.h"
#include "platform/latin1text.h"
#include "scenes/recall/undokeeper.h"
#include "scenes/recall/unitrecall.h"
#include "scenes/showsaving.h"

namespace {

QString quoted(const QString &text) { return u'"' + text + u'"'; }

QString cueText(const Show &show, int index)
{
    return QStringLiteral("cue %1 %2").arg(index + 1).arg(quoted(show.cues.at(index)));
}

} // namespace

ShowDocument::ShowDocument(UnitSession &session, OperatorPrompts &prompts, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_prompts(prompts)
{
    connect(&m_session.shown(), &ShownState::linkStatusChanged, this, &ShowDocument::linkStatusChanged);
}

ShowDocument::~ShowDocument() = default;

bool ShowDocument::isBusy() const { return m_busy; }

void ShowDocument::open(const QString &path)
{
    if (m_busy || path.isEmpty())
        return;
    m_path = path;
    reload();
    if (m_read.status == ShowRead::Status::Failed)
        emit reported(m_read.error);
}

void ShowDocument::reload()
{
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
    m_prompts.message(text);
    return false;
}

UnitPick ShowDocument::connectedUnit() const { return UnitPick{{}, m_session.host(), m_session.port()}; }

std::optional<UnitToRecall> ShowDocument::sceneWork(const Scene &scene, RecallChoice choice)
{
    if (!connected())
        return std::nullopt;
    const Show show = m_read.show.value_or(Show{});
    const RecallWork work = sceneRecallWork(show, scene, {connectedUnit()}, choice.fade, choice.force);
    if (!work.error.isEmpty()) {
        emit reported(work.error);
        return std::nullopt;
    }
    return work.units.constFirst();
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
    m_stateRead = std::make_unique<StateRead>(m_session);
    connect(m_stateRead.get(), &StateRead::read, this,
            [this, scene, host, port](const protocol::StateDump &dump) { stored(scene, host, port, dump); });
    connect(m_stateRead.get(), &StateRead::failed, this, [this, scene, host, port](const QString &why) {
        endStore(QStringLiteral("%1:%2: scene %3 not stored: %4").arg(host).arg(port).arg(quoted(scene), why));
    });
    setBusy(true);
    m_stateRead->start();
}

void ShowDocument::stored(const QString &scene, const QString &host, int port, const protocol::StateDump &dump)
{
    QString unit;
    const UnitLevels state = unitLevelsOf(dump);
    const ShowSaved saved = saveShow(m_path, [&](Show &show) -> Refusal {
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
    setBusy(false);
}

void ShowDocument::recall(const QString &scene, RecallChoice choice)
{
    if (!readForAction())
        return;
    const Scene *found = m_read.show ? m_read.show->scene(scene) : nullptr;
    if (!found) {
        emit reported(QStringLiteral("No scene named %1 in the show").arg(quoted(scene)));
        return;
    }
    const std::optional<UnitToRecall> unit = sceneWork(*found, choice);
    if (!unit)
        return;
    run(*unit, QStringLiteral("scene %1").arg(quoted(scene)), std::make_unique<UndoKeeper>(m_path, scene));
}

void ShowDocument::cue(CueMove move, RecallChoice choice, const QString &jumpTo)
{
    if (!readForAction())
        return;
    const Show show = m_read.show.value_or(Show{});
    const CueStep step = cueStep(show, move, jumpTo);
    if (!step.index) {
        emit reported(step.refusal);
        return;
    }
    const int index = *step.index;
    const QString what = cueText(show, index);
    const Scene *scene = show.scene(show.cues.at(index));
    if (!scene) {
        emit reported(QStringLiteral("%1: no scene of that name is stored").arg(what));
        return;
    }
    const std::optional<UnitToRecall> unit = sceneWork(*scene, choice);
    if (!unit)
        return;
    // The cue is gone once its recall begins, whatever the unit makes of it.
    const ShowSaved saved = saveShow(m_path, [index](Show &current) { return setCuePosition(current, index); });
    if (!saved.saved) {
        emit reported(QStringLiteral("%1 not recalled: %2").arg(what, saved.error));
        return;
    }
    reload();
    run(*unit, what, std::make_unique<UndoKeeper>(m_path, scene->name));
}

void ShowDocument::undo(RecallChoice choice)
{
    if (!readForAction())
        return;
    const Show show = m_read.show.value_or(Show{});
    const std::optional<UndoEntry> entry = newestUndo(show);
    if (!entry) {
        emit reported(QStringLiteral("Undo: nothing to undo"));
        return;
    }
    if (!connected())
        return;
    const RecallWork work = undoWork(show, *entry, {connectedUnit()}, choice.fade, choice.force);
    if (!work.error.isEmpty()) {
        emit reported(QStringLiteral("Undo: %1").arg(work.error));
        return;
    }
    const UnitToRecall unit = work.units.constFirst();
    const QString what = entry->scene.isEmpty() ? QStringLiteral("undo") : QStringLiteral("undo of %1").arg(quoted(entry->scene));
    const QString recallId = undoRecallId(*entry);
    run(unit, what, nullptr, [this, unit, recallId](const RecallResult &result) {
        if (result.outcome != RecallResult::Outcome::Recalled)
            return;
        const ShowSaved saved =
            saveShow(m_path, [&](Show &current) { return undoRestored(current, recallId, {unit.name}); });
        if (!saved.saved)
            emit reported(QStringLiteral("%1: the undo history still holds this undo: %2").arg(unit.name, saved.error));
    });
}

void ShowDocument::addCue(const QString &scene)
{
    if (!readForAction())
        return;
    if (!m_read.show || !m_read.show->scene(scene)) {
        emit reported(QStringLiteral("No scene named %1 in the show").arg(quoted(scene)));
        return;
    }
    const ShowSaved saved = saveShow(m_path, [&](Show &show) { return setCues(show, show.cues + QStringList{scene}); });
    reload();
    if (!saved.saved)
        emit reported(QStringLiteral("Cue not added: %1").arg(saved.error));
}

void ShowDocument::run(const UnitToRecall &unit, const QString &what, std::unique_ptr<UndoKeeper> keeper,
                       std::function<void(const RecallResult &)> after)
{
    m_keeper = std::move(keeper);
    m_recall = std::make_unique<UnitRecall>(m_session, unit.target);
    if (m_keeper)
        m_recall->setKeeper(m_keeper->keeperFor(unit));
    connect(m_recall.get(), &UnitRecall::finished, this, [this, unit, what, after] {
        const RecallResult result = m_recall->result();
        // Both go once the signal that brought us here has returned.
        m_recall.release()->deleteLater();
        if (m_keeper)
            m_keeper.release()->deleteLater();
        if (after)
            after(result);
        reload();
        emit reported(QStringLiteral("%1: %2: %3").arg(unit.name, what, result.text));
        setBusy(false);
    });
    setBusy(true);
    m_recall->start();
}

void ShowDocument::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

// A new Connect leaves whatever was asked of the old link unanswered.
void ShowDocument::linkStatusChanged(protocol::LinkStatus status)
{
    if (status != protocol::LinkStatus::Connecting)
        return;
    const QString why = QStringLiteral("ended by a new Connect");
    if (m_recall)
        m_recall->abort(why);
    if (m_stateRead)
        m_stateRead->abort(why);
}
