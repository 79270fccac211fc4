#pragma once

#include "sim/unit/controlmode.h"
#include "sim/unit/simulatedunit.h"
#include "sim/unit/unitfaults.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// What the command line asks of the simulated unit.
struct SimOptions
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 10001;
    sim::SimulatedUnit::Levels levels{12, 18, 24, 30, 36, 6};
    sim::ControlMode mode = sim::ControlMode::Remote;
    sim::UnitFaults faults;
    int writePauseMs = 30;
    int updatePauseMs = 500;
    int readRate = 0;          // bytes per second; 0: as fast as they come
    int receiveBufferSize = 0; // bytes; 0: the system's default
    int segmentSize = 0;       // bytes; 0: the system's choice
    double panelEverySeconds = 0; // 0: the front panel is worked only by keys
    QString saveUpdate;
    bool quiet = false;
};

struct SimCommandLine
{
    enum class Outcome { Run, ShowHelp, ShowVersion, Invalid };

    Outcome outcome = Outcome::Run;
    SimOptions options;
    QString text; // the help or version text, or what is wrong
};

SimCommandLine parseSimCommandLine(const QStringList &arguments);
