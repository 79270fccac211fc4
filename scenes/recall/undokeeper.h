#pragma once

#include "scenes/recall/recallwork.h"
#include "scenes/recall/unitrecall.h"
#include "scenes/showsaving.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// Keeps, in the show file's undo history, the state of each unit of one recall before the unit
// is sent anything. Units whose state comes in at about the same time share one save of the
// show file, so a room of units is not held up by as many saves.
class UndoKeeper : public QObject
{
    Q_OBJECT

public:
    UndoKeeper(const QString &showPath, const QString &scene, ShowSaving saving = {}, QObject *parent = nullptr);

    // The keeper a unit's recall calls once it has read the unit's state.
    UnitRecall::Keeper keeperFor(const UnitToRecall &unit);
    const QString &recallId() const { return m_recallId; }

private:
    struct Waiting
    {
        UnitToRecall unit;
        UnitLevels before;
        std::function<void(const QString &)> done;
    };

    void save();

    QString m_showPath;
    QString m_scene;
    ShowSaving m_saving;
    QString m_recallId;
    QList<Waiting> m_waiting;
    QTimer m_saveSoon;
};
