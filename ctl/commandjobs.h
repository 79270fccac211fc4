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

// level: one level command, not while the unit reports Local unless forced.
class LevelJob : public UnitJob
{
    Q_OBJECT

public:
    using UnitJob::UnitJob;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void acknowledged() override;

private:
    bool m_sent = false;
};

// mode: one mode command.
class ModeJob : public UnitJob
{
    Q_OBJECT

public:
    using UnitJob::UnitJob;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void acknowledged() override;

private:
    bool m_sent = false;
};
