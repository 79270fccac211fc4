/*
 * Collects the before-state of each unit handed in through keeperFor()'s lambdas and writes them
 * in one save. Each call queues a Waiting entry and restarts a zero-interval timer. All entries
 * queued before control returns to the event loop go into one saveShow() call, as one undo record
 * under m_recallId. Every queued done callback then gets the same text, empty when the save
 * succeeded.
 */
#include "scenes/recall/undokeeper.h"

#include "scenes/showoperations.h"

#include <QPointer>
#include <QUuid>

UndoKeeper::UndoKeeper(const QString &showPath, const QString &scene, ShowSaving saving, QObject *parent)
    : QObject(parent)
    , m_showPath(showPath)
    , m_scene(scene)
    , m_saving(std::move(saving))
    , m_recallId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_saveSoon.setSingleShot(true);
    // Interval 0 fires on the next event-loop turn; restarting the running timer from several
    // keepers still gives one save.
    m_saveSoon.setInterval(0);
    connect(&m_saveSoon, &QTimer::timeout, this, &UndoKeeper::save);
}

UnitRecall::Keeper UndoKeeper::keeperFor(const UnitToRecall &unit)
{
    QPointer<UndoKeeper> self(this);
    return [self, unit](const protocol::StateDump &before, std::function<void(const QString &)> done) {
        // The keeper can outlive this object; it still answers, with an error, so the recall sends
        // nothing.
        if (!self) {
            done(QStringLiteral("the recall was ended"));
            return;
        }
        self->m_waiting.append(Waiting{unit, unitLevelsOf(before), std::move(done)});
        self->m_saveSoon.start();
    };
}

void UndoKeeper::save()
{
    // Emptied first, so entries queued after this point form the next batch and are never answered
    // twice.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    const ShowSaved saved = saveShow(
        m_showPath,
        [&](Show &show) -> Refusal {
            QMap<QString, UnitLevels> units;
            for (const Waiting &each : waiting) {
                // A unit picked by address alone joins the show, so that its undo has a name.
                const QString name = show.unit(each.unit.name) ? each.unit.name
                                                               : unitNamed(show, each.unit.host, each.unit.port);
                units.insert(name, each.before);
            }
            return keepBeforeRecall(show, m_recallId, m_scene, units);
        },
        m_saving);
    const QString error = saved.saved ? QString() : QStringLiteral("its state could not be kept for undo: %1").arg(saved.error);
    for (const Waiting &each : waiting)
        each.done(error);
}
