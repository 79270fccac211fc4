#pragma once

#include "cmdline/parsedcommandline.h"
#include "link/unitaddress.h"
#include "link/protocol/mode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

enum class CtlCommand { Check, Dump, Level, Mode, Ports, Scene, Send, Watch };

// What `scene` does with the show file.
enum class SceneCommand { Store, Recall, Undo, Go, Back, Jump, List, Delete, Rename, Safe, Cues };

struct SceneOptions
{
    SceneCommand command = SceneCommand::List;
    QString show;                      // --show FILE
    QString name;                      // store, recall, delete, rename: the scene; safe: the unit; jump: the cue
    QString newName;                   // rename
    QStringList unitNames;             // --unit NAME: units picked by their show name
    std::optional<double> fadeSeconds; // --fade: overrides the scene's
    QList<int> channels;               // safe: channels from 1
    bool setChannels = false;          // safe: channels given (none: "none")
    QStringList cues;                  // cues: the new cue list
    bool setCues = false;              // cues: a list given, or --clear
};

// One level of `level`: channel from 1, fader position 0 (+12 dB) to Off.
struct LevelSetting
{
    int channel = 1;
    int position = 0;
};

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
    QList<LevelSetting> levels; // level: one or more, sent in this order
    bool force = false;      // level, scene: also when the unit reports Local
    protocol::Mode mode = protocol::Mode::Remote; // mode
    bool dryRun = false;     // send
    int everyMs = 0;         // watch: 0, or how often to ask for the state
    SceneOptions scene;      // scene
    QUrl serviceUrl;         // ports: the service's units list
};

using CtlCommandLine = cmdline::ParsedCommandLine<CtlOptions>;

CtlCommandLine parseCtlCommandLine(const QStringList &arguments);

// The channel's name as the window captions its fader: "Input1" .. "Input5", "Output".
QString channelName(int channel);
// A channel given as its number or by its name, in any case.
std::optional<int> channelOf(const QString &text);
// The channels as a channel may be given: "1..6, input1..input5 or output".
QString channelChoices();
// A help text with the unit's vocabulary spelled from the protocol's constants: {channels}
// "1..6", {inputs} "input1..input5", {output}, {top} and {last} the levels "12" and "-39",
// {positions} "0..52", {off} the Off position.
QString spelled(QString text);
