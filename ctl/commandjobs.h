#pragma once

#include "ctl/unitjob.h"


// dump: the state, as the unit reports it.
class DumpJob : public UnitJob
{
    Q_OBJECT

public:
    using UnitJob::UnitJob;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
};

// One command that the unit acknowledges, sent once the state is known.
class AcknowledgedJob : public UnitJob
{
    Q_OBJECT

public:
    using UnitJob::UnitJob;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void acknowledged() override;

    // Why the command must not go to a unit in this state; empty: it may.
    virtual QString refusal(const protocol::StateDump &) const { return {}; }
    virtual void sendCommand() = 0;
    virtual Result done() const = 0;

private:
    bool m_sent = false;
};

// level: the level commands one after the other, each once the one before is acknowledged;
// none while the unit reports Local unless forced.
class LevelJob : public AcknowledgedJob
{
    Q_OBJECT

public:
    using AcknowledgedJob::AcknowledgedJob;

protected:
    QString refusal(const protocol::StateDump &dump) const override;
    void sendCommand() override;
    void acknowledged() override;
    Result done() const override;

private:
    qsizetype m_sent = 0;
};

// mode: one mode command.
class ModeJob : public AcknowledgedJob
{
    Q_OBJECT

public:
    using AcknowledgedJob::AcknowledgedJob;

protected:
    void sendCommand() override;
    Result done() const override;
};
