#pragma once

#include "ctl/unitaddress.h"
#include "link/protocol/mode.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class CtlCommand { Check, Dump, Level, Mode, Send, Watch };

// What the command line asks of klv640ctl.
struct CtlOptions
{
    CtlCommand command = CtlCommand::Check;
    QList<UnitAddress> units;
    int timeoutMs = 2000;
    int jobs = 16;
    bool json = false;
    bool quiet = false;
    bool verbose = false;

    QString file;            // check, send
    int channel = 1;         // level: 1 to 6
    int position = 0;        // level: 0 (+12 dB) to 52 (Off)
    bool force = false;      // level: also when the unit reports Local
    protocol::Mode mode = protocol::Mode::Remote; // mode
    bool dryRun = false;     // send
    int everyMs = 0;         // watch: 0, or how often to ask for the state
};

struct CtlCommandLine
{
    enum class Outcome { Run, ShowText, Invalid };

    Outcome outcome = Outcome::Run;
    CtlOptions options;
    QString text; // help or version text, or what is wrong
};

CtlCommandLine parseCtlCommandLine(const QStringList &arguments);

// The channel's name as the window captions its fader: "Input1" .. "Input5", "Output".
QString channelName(int channel);
