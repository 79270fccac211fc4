#pragma once

#include "ctl/unitjob.h"
#include "scenes/recall/recallwork.h"
#include "scenes/recall/unitrecall.h"

#include <functional>

// scene store: reads the unit's state and hands it over for the scene.
class SceneReadJob : public UnitJob
{
    Q_OBJECT

public:
    using StateRead = std::function<void(const protocol::StateDump &)>;

    SceneReadJob(const UnitAddress &unit, const CtlOptions &options, QString showName, StateRead stateRead,
                 QObject *parent = nullptr);

    QString displayName() const override;

protected:
    void stateKnown(const protocol::StateDump &dump) override;

private:
    QString m_showName;
    StateRead m_stateRead;
};

// scene recall, undo, go, back, jump: one unit brought to its part of the scene, once its
// link is up and its state known.
class SceneRecallJob : public UnitJob
{
    Q_OBJECT

public:
    SceneRecallJob(const UnitAddress &unit, const CtlOptions &options, UnitToRecall work, UnitRecall::Keeper keeper,
                   QObject *parent = nullptr);

    QString displayName() const override;
    void interrupt() override;
    bool recalled() const { return m_recalled; }

protected:
    void stateKnown(const protocol::StateDump &dump) override;

private:
    void recallEnded();

    UnitToRecall m_work;
    UnitRecall::Keeper m_keeper;
    UnitRecall *m_recall = nullptr;
    bool m_recalled = false;
};

// "Stage left (10.1.2.11:10001)", or the address alone when the show names the unit by it.
QString unitDisplayName(const QString &showName, const UnitAddress &unit);
