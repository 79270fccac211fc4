#pragma once

#include "ctl/unitjob.h"

#include <QTimer>

#include <optional>

// watch: every mode report as it comes, and with --every the changes between state dumps,
// one line each with a timestamp, until interrupted or the unit is lost.
class WatchJob : public UnitJob
{
    Q_OBJECT

public:
    WatchJob(const UnitAddress &unit, const CtlOptions &options, QObject *parent = nullptr);

    void interrupt() override;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void modeReported(protocol::Mode mode) override;

private:
    void event(const QString &text, QJsonObject json);

    QTimer m_every;
    std::optional<protocol::StateDump> m_last;
    int m_reports = 0;
};
