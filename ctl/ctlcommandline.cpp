/*
 * Turns klv640ctl's arguments into a CtlOptions or into a text to show (help, version or an
 * error). Parsing runs in two passes over the same parser. The first pass knows only the shared
 * switches and finds the command word. The second adds the command's own options and positional
 * names from the Commands table, then checks everything and fills the options. Before either pass,
 * each argument that begins with a minus and a digit is prefixed with a noncharacter so the parser
 * takes it as a positional, and the prefix is stripped again afterwards. Help texts carry
 * {placeholders} that spelled() fills from the protocol's constants.
 */
#include "ctl/ctlcommandline.h"

#include "cmdline/standardoptions.h"
#include "ctl/scenecommandline.h"
#include "ctl/unitportlist.h"
#include "link/protocol/levelscale.h"
#include "link/protocol/leveltext.h"
#include "link/protocol/texts.h"
#include "platform/latin1text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <optional>

namespace {

// Channels are numbered 1..ChannelCount: the last is the output and the others are the inputs, as
// {inputs} and {output} in spelled() show.
constexpr int ChannelCount = protocol::Channels;

// Never shown raw: its {placeholders} are filled by spelled() before the parser gets it.
const QString Description = QStringLiteral(
    "The KLV640 controller without a window: check an update file, read or set a unit's levels\n"
    "and mode, send an update, or watch units, for one unit or many at once.\n"
    "\n"
    "Commands:\n"
    "  check FILE              decide an update file as the window's import would, and say why\n"
    "  dump                    print each unit's six levels and its mode\n"
    "  level CHANNEL VALUE...  set levels: CHANNEL {channels} or {inputs}, {output};\n"
    "                          VALUE in whole dB, {top} .. {last} (-6, -6dB, \"-6 dB\") or off\n"
    "                          (or --position {positions}); several pairs are sent in turn\n"
    "  mode remote|local       switch the control mode\n"
    "  ports URL               list the unit ports of the klv640d at URL: the addresses that\n"
    "                          reach each unit through the service, for -H\n"
    "  scene SUBCOMMAND        scenes of a show file: store, recall, undo, go, back, jump,\n"
    "                          list, delete, rename, safe, cues (klv640ctl scene --help)\n"
    "  send FILE               check an update file, then send it to every unit\n"
    "  watch                   print every mode report the units send, until interrupted\n"
    "\n"
    "klv640ctl COMMAND --help tells more about a command.\n"
    "\n"
    "Each unit gets a result line, in the order the units were given, and a summary follows.\n"
    "--json prints one JSON object a line instead, each unit's as soon as it is done;\n"
    "--quiet prints only what went wrong. The two do not go together.\n"
    "\n"
    "Exit status: 0 success; 1 the answer is no (a refused file, a failed unit); 2 a wrong\n"
    "command line or other trouble.");

// Kept apart so that the scene row of Commands can point to it; it goes through spelled() like the
// others, which fills its {channels}.
const char SceneHelp[] =
    "Scenes: the six levels and the mode of one unit or a room of units, kept in a show file\n"
    "(JSON) and recalled later. Every subcommand takes --show FILE.\n"
    "\n"
    "  store NAME          read each unit's state and store it as scene NAME (replacing a scene\n"
    "                      of that name); creates the show file, adds units new to it\n"
    "  recall NAME         bring each unit of the scene to it: levels, then the mode; recall-safe\n"
    "                      channels and channels already there get no command; a unit that\n"
    "                      shows Local is skipped unless --force; the state is read back after\n"
    "  undo                bring the units of the last recall back to where they were\n"
    "  go                  recall the next cue of the cue list (the first, the first time)\n"
    "  back                recall the cue before the last one gone\n"
    "  jump CUE            recall cue CUE (its number from 1, or its scene's name)\n"
    "  list                the units, scenes (fade, positions in dB) and the cue list\n"
    "  delete NAME         delete a scene\n"
    "  rename NAME NEW     rename a scene (its cues follow)\n"
    "  safe UNIT [CH...]   show or set a unit's recall-safe channels ({channels} or names; \"none\"\n"
    "                      clears); UNIT is its name in the show or HOST[:PORT]\n"
    "  cues [SCENE...]     show or set the cue list (--clear empties it)\n"
    "\n"
    "Without -H, --hosts or --unit a subcommand works the show's own units (those the scene\n"
    "names, for a recall). recall, go, back and jump take --fade SECONDS (0 to 60; the scene's\n"
    "own by default; undo has none unless given) and --force. Units are worked at once (--jobs).\n"
    "One result line per unit, a summary after; --json one object per unit and a summary.\n"
    "Exit status 0 when every unit did what was asked, 1 otherwise (also: no such scene, nothing\n"
    "to undo, no cue after the last), 2 for a wrong command line or a show file that cannot be\n"
    "read (never overwritten then).";

// One row of the command table. The enum value is what the parse sets. The word is what must be
// typed, case-sensitively. The space-separated argument names both label the help and, once split,
// give how many positionals a command takes. The help text replaces the program description in the
// second pass.
struct CommandInfo
{
    CtlCommand command;
    const char *name;
    const char *arguments;
    const char *description;
};

// Searched by name in commandNamed, so the order of rows does not affect parsing. An empty
// arguments string means no positional and "FILE" or "URL" means one; level's and scene's strings
// only label the help, since those commands check their positionals themselves.
const CommandInfo Commands[] = {
    {CtlCommand::Check, "check", "FILE",
     "Tells whether the update file can be sent. Decides it exactly as the window's import would,\n"
     "and then each record by the transfer's own rule: a record that cannot go out as its line\n"
     "carried it (a count byte beyond the line or above 22, digits that give no byte) stops the\n"
     "send, so it refuses the file too. Says why: the line and column, what was found and what\n"
     "was expected, hints for the usual causes, warnings for what the import accepts but the unit\n"
     "may not like, and a summary. With --quiet, only a refusal is told, on standard error.\n"
     "Exit status 0 when the file can be sent, 1 when it cannot."},
    {CtlCommand::Dump, "dump", "",
     "Connects to each unit, asks for its state and prints its six levels (name, level in dB as\n"
     "the window shows it, fader position) and its mode."},
    {CtlCommand::Level, "level", "CHANNEL VALUE [CHANNEL VALUE ...]",
     "Sets levels. CHANNEL is {channels} or {inputs}, {output}. VALUE is the level as the window\n"
     "shows it: a whole number of dB from {top} to {last}, with or without \"dB\" (-6, -6dB, \"-6 dB\"),\n"
     "or off; or give --position {positions} instead (one channel only). Several CHANNEL VALUE pairs\n"
     "(all six levels of a unit at once) are sent one after the other through the same link, each\n"
     "once the unit acknowledged the one before. The unit is asked for its state first: when it\n"
     "reports Local no level is sent, unless --force."},
    {CtlCommand::Mode, "mode", "remote|local",
     "Switches the unit's control mode and waits for the acknowledgement."},
    {CtlCommand::Ports, "ports", "URL",
     "Asks the klv640d whose HTTP address is URL (http://HOST:PORT, or HOST:PORT) for its units\n"
     "and prints, one line per unit in the service's order, its name and the address of the\n"
     "service's unit port for it: HOST of URL and the port on which the service speaks the unit's\n"
     "own protocol, which -H takes (klv640ctl dump -H HOST:PORT) as the window's --host does. A\n"
     "unit the service keeps no unit port for says so on its line. With --json one object a line:\n"
     "name, address (null without a unit port) and unitPort. The whole exchange is bounded by\n"
     "--timeout, the answer to 1 MiB; a redirect is followed only to the same host and port.\n"
     "Exit status 0 when the list was read, 1 when no unit of the service has a unit port, 2 when\n"
     "the service cannot be reached or answers something that is not its units list."},
    {CtlCommand::Scene, "scene", "SUBCOMMAND [ARGS]", SceneHelp},
    {CtlCommand::Send, "send", "FILE",
     "Checks the update file as check does and sends nothing unless the import accepts it and\n"
     "every record can be sent. Then, after asking each unit for its state, sends the header\n"
     "frame and the record frames as the window would, and succeeds for a unit only when the\n"
     "unit's host has taken every byte (counted as the connection ends, if the unit closes it).\n"
     "The protocol has no reply to an update: this proves that the unit's host took the bytes,\n"
     "not that the unit read or applied them."},
    {CtlCommand::Watch, "watch", "",
     "Connects and prints every mode report the units send, one line each with a timestamp;\n"
     "with --every also asks for the state and prints what changed. Watches every unit at once,\n"
     "until interrupted (Ctrl+C, SIGTERM); exit status 0 unless a unit was lost."},
};

// The switches every command accepts. They are added in the first pass too, so their values are
// known not to be the command word. Each is a member so that its state can be read from the parser
// after the second pass.
struct CommonSwitches
{
    // All -H values are passed together with the --hosts files to unitsGiven, which merges them
    // into the unit list.
    QCommandLineOption host{{QStringLiteral("H"), QStringLiteral("host")},
                            QStringLiteral("A unit at HOST[:PORT] (port 10001 by default; an IPv6 address in "
                                           "brackets). May be given many times."),
                            QStringLiteral("HOST[:PORT]")};
    QCommandLineOption hosts{QStringLiteral("hosts"),
                             QStringLiteral("Units listed in FILE, one HOST[:PORT] a line, # starts a comment."),
                             QStringLiteral("FILE")};
    // Read as whole milliseconds from 1 to 3600000; without it the CtlOptions default stays.
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("How long to wait for the connection and for each reply (default "
                                              "2000)."),
                               QStringLiteral("MS")};
    // Read as a whole number from 1 to 1024.
    QCommandLineOption jobs{QStringLiteral("jobs"), QStringLiteral("Units worked at once (default 16)."),
                            QStringLiteral("N")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("One JSON object a line for each unit (or file), then a summary.")};
    // Refused together with --json after the second pass.
    QCommandLineOption quiet{QStringLiteral("quiet"),
                             QStringLiteral("Print no results, only what went wrong (on standard error); the "
                                            "exit status tells. Not with --json.")};
    QCommandLineOption verbose{{QStringLiteral("v"), QStringLiteral("verbose")},
                               QStringLiteral("Show the exchange with each unit on standard error.")};
};

// Reads an integer and accepts it only within least..most inclusive. Text that toInt refuses and
// values outside the range both give nothing. For example "2000" with 1..3600000 gives 2000, while
// "0" or "1.5" give nothing.
std::optional<int> wholeNumber(const QString &text, int least, int most)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

// A level as the window shows it (protocol::readLevelText); nothing, with why, when the text is
// no such level.
std::optional<int> positionOfLevel(const QString &given, QString &why)
{
    // Only the reading's position is returned; its fault only picks which message goes into why.
    const protocol::LevelTextReading reading = protocol::readLevelText(given.toStdString());
    // The scale runs from the top position's level to the level one position above Off, the lowest
    // level that is not off.
    const QString scale = QStringLiteral("%1 .. %2").arg(QString::fromStdString(protocol::levelText(protocol::TopPosition)),
                                                          QString::fromStdString(protocol::levelText(protocol::OffPosition - 1)));
    // why is written even when the text is a level; callers read it only when nothing comes back.
    // NotWhole gets its own wording about whole dB, and every other fault gets the range message.
    if (reading.fault == protocol::LevelTextFault::NotWhole)
        why = QStringLiteral("not a level: %1 (the levels are whole dB, %2, or off)").arg(given, scale);
    else
        why = QStringLiteral("not a level: %1 (%2 dB, or off)").arg(given, scale);
    return reading.position;
}

// CHANNEL VALUE pairs, "-6 dB" given as two words being one value; each channel once.
QString parseLevelPairs(const QStringList &words, QList<LevelSetting> &levels)
{
    // An empty list is an error rather than zero pairs, so a successful level parse sets at least
    // one channel.
    if (words.isEmpty())
        return QStringLiteral("level wants CHANNEL VALUE");
    // at advances by two, or by three when a separate "dB" word follows the value.
    for (qsizetype at = 0; at < words.size();) {
        // The channel comes first in each pair; an unknown one stops the parse with the list of
        // accepted spellings.
        const std::optional<int> channel = channelOf(words[at]);
        if (!channel)
            return QStringLiteral("not a channel: %1 (%2)").arg(words[at], channelChoices());
        // A channel as the last word has no value to go with it.
        if (at + 1 >= words.size())
            return QStringLiteral("level wants a VALUE after %1").arg(words[at]);
        QString value = words[at + 1];
        at += 2;
        // Joins a following "dB" word, in any case, to the value: the words 1, -6, dB read as
        // channel 1 at "-6 dB".
        if (at < words.size() && words[at].compare(QStringLiteral("dB"), Qt::CaseInsensitive) == 0)
            value += u' ' + words[at++];
        QString why;
        const std::optional<int> position = positionOfLevel(value, why);
        if (!position)
            return why;
        // Repeats are checked only after the value has been read, so in 1 -6 1 xx the bad value xx
        // is reported, not the repeated channel.
        for (const LevelSetting &earlier : levels) {
            if (earlier.channel == *channel)
                return QStringLiteral("channel %1 is given twice").arg(channelName(*channel));
        }
        // Pairs keep the order in which they were given, which is the order in which the levels
        // are sent.
        levels.append({*channel, *position});
    }
    // An empty message means success. On failure, levels may already hold the earlier pairs, and
    // the caller drops the whole result.
    return {};
}

// Exact, case-sensitive match against the table's words; an abbreviation or another case gives
// nothing.
const CommandInfo *commandNamed(const QString &name)
{
    for (const CommandInfo &info : Commands) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

// Marks an argument that the parser must take as it is, not as options: it then does not
// begin with "-". A noncharacter, which no text given on a command line holds.
constexpr QChar AsItIs = QChar(0xFDD0);

// "-6", "-6dB" and "-6.5" are levels, not options: an argument that begins with a minus sign
// and a digit is handed to the parser marked, in its place, unless it is an option's value.
QStringList withNegativeNumbersAsArguments(const QStringList &arguments, const QStringList &valueOptions)
{
    // Only a minus directly followed by a digit is marked, so "--", "-v" and "-" stay as the
    // parser sees them.
    static const QRegularExpression negativeNumber(QStringLiteral("^-[0-9]"));
    QStringList marked;
    // Set when the previous argument was a value-taking option written without "=". The current
    // argument is then that option's value and stays unmarked: in --timeout -5, -5 goes to
    // --timeout and is later refused by its range.
    bool valueFollows = false;
    // Set once "--" has been seen. The parser already takes everything after it as positional, so
    // nothing more is marked.
    bool ended = false;
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString &argument = arguments[at];
        // Index 0 is the program's name and is never marked.
        if (at > 0 && !ended && !valueFollows && negativeNumber.match(argument).hasMatch()) {
            marked.append(AsItIs + argument);
            continue;
        }
        // Updated after the mark test, so the "--" itself passes through and only the arguments
        // after it are affected.
        ended = ended || argument == QStringLiteral("--");
        // Option names are compared without their one or two leading dashes, the form
        // QCommandLineOption::names() lists, such as "H" or "host".
        valueFollows = !ended && argument.startsWith(u'-') && !argument.contains(u'=')
                       && valueOptions.contains(argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1));
        marked.append(argument);
    }
    return marked;
}

// The first argument after the program's name that is neither an option nor an option's value.
std::optional<QString> firstWord(const QStringList &arguments, const QStringList &valueOptions)
{
    // Skips index 0 and follows the parser's reading. "--" ends the options, a word not starting
    // with "-" is positional, and a value-taking option without "=" consumes the next argument.
    // For example, --show a.json scene store x gives "scene".
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString &argument = arguments[at];
        if (argument == QStringLiteral("--"))
            return at + 1 < arguments.size() ? std::optional<QString>(arguments[at + 1]) : std::nullopt;
        if (!argument.startsWith(u'-'))
            return argument.startsWith(AsItIs) ? argument.mid(1) : argument;
        const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        // An option not in valueOptions is taken to have no value, so the argument after an
        // unknown option can become the command word.
        if (!argument.contains(u'=') && valueOptions.contains(name))
            ++at;
    }
    return std::nullopt;
}

// Works on its own copy and strips the marker, so the commands see each positional as typed.
QStringList unmarked(QStringList arguments)
{
    for (QString &argument : arguments) {
        if (argument.startsWith(AsItIs))
            argument.remove(0, 1);
    }
    return arguments;
}

} // namespace

// The protocol's channel name converted through latin1Text.
QString channelName(int channel) { return latin1Text(protocol::channelName(channel)); }

QString channelChoices()
{
    // Goes through the same placeholders as the help, so error messages and help name the channels
    // alike.
    return spelled(QStringLiteral("{channels}, {inputs} or {output}"));
}

// Replaces each known {placeholder} in text; other braces are left as they are. {top} and {last}
// are level texts, {last} being one position above Off, while {positions} is the raw fader range
// TopPosition..OffPosition.
QString spelled(QString text)
{
    const auto levelText = [](int position) { return QString::fromStdString(protocol::levelText(position)); };
    // Rebuilt on every call from channelName and levelText, so the words always follow the
    // protocol's constants.
    const std::pair<QString, QString> words[] = {
        {QStringLiteral("{channels}"), QStringLiteral("1..%1").arg(ChannelCount)},
        {QStringLiteral("{inputs}"),
         QStringLiteral("%1..%2").arg(channelName(1).toLower(), channelName(ChannelCount - 1).toLower())},
        {QStringLiteral("{output}"), channelName(ChannelCount).toLower()},
        {QStringLiteral("{top}"), levelText(protocol::TopPosition)},
        {QStringLiteral("{last}"), levelText(protocol::OffPosition - 1)},
        {QStringLiteral("{positions}"), QStringLiteral("%1..%2").arg(protocol::TopPosition).arg(protocol::OffPosition)},
        {QStringLiteral("{off}"), QString::number(protocol::OffPosition)},
    };
    for (const auto &[word, meaning] : words)
        text.replace(word, meaning);
    return text;
}

// Text that parses as an integer is taken only as a number: "0", or a number above ChannelCount,
// gives nothing and is never compared with names. Any other text is matched against each channel's
// name from channelName, ignoring case.
std::optional<int> channelOf(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number >= 1 && number <= ChannelCount ? std::optional<int>(number) : std::nullopt;
    for (int channel = 1; channel <= ChannelCount; ++channel) {
        if (text.compare(channelName(channel), Qt::CaseInsensitive) == 0)
            return channel;
    }
    return std::nullopt;
}

// invalid and show set the outcome and text on result and return a copy of it. The checks run in
// this order: version, command word, help, the second parse, the shared switches, the units, and
// then the command's own arguments.
CtlCommandLine parseCtlCommandLine(const QStringList &givenArguments)
{
    CtlCommandLine result;
    const auto invalid = [&result](const QString &why) {
        result.outcome = CtlCommandLine::Outcome::Invalid;
        result.text = why;
        return result;
    };
    const auto show = [&result](const QString &text) {
        result.outcome = CtlCommandLine::Outcome::ShowText;
        result.text = text;
        return result;
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(spelled(Description));
    // help is checked after both passes, so with a command given it shows that command's
    // description and arguments.
    const cmdline::StandardOptions standard = cmdline::addStandardOptions(parser);
    const QCommandLineOption &help = standard.help;
    const QCommandLineOption &version = standard.version;
    // Options are added to the parser by value, so these locals only serve to name them in isSet
    // and value later.
    const CommonSwitches common;
    parser.addOptions({common.host, common.hosts, common.timeout, common.jobs, common.json, common.quiet, common.verbose});
    // Its value name is spelled too, so the help shows the position range taken from the protocol.
    const QCommandLineOption position{QStringLiteral("position"),
                                      spelled(QStringLiteral("The level as a fader position, 0 (+12 dB) to {off} (Off).")),
                                      spelled(QStringLiteral("{positions}"))};
    const QCommandLineOption force{QStringLiteral("force"), QStringLiteral("Send even when the unit reports Local.")};
    const QCommandLineOption dryRun{QStringLiteral("dry-run"),
                                    QStringLiteral("Check the file and show what would be sent; connect to nothing.")};
    const QCommandLineOption showFile{QStringLiteral("show"), QStringLiteral("The show file (JSON)."),
                                      QStringLiteral("FILE")};
    const QCommandLineOption fade{QStringLiteral("fade"),
                                  QStringLiteral("Fade over SECONDS (0 to 60, fractions allowed) instead of the "
                                                 "scene's own fade."),
                                  QStringLiteral("SECONDS")};
    const QCommandLineOption unitName{QStringLiteral("unit"),
                                      QStringLiteral("A unit of the show, by its name. May be given many times."),
                                      QStringLiteral("NAME")};
    const QCommandLineOption clear{QStringLiteral("clear"), QStringLiteral("cues: empty the cue list.")};
    const QCommandLineOption every{QStringLiteral("every"),
                                   QStringLiteral("Also ask for the state every SECONDS seconds (fractions allowed) "
                                                  "and print what changed."),
                                   QStringLiteral("SECONDS")};
    // Gathers the names of every value-taking option of every command, because marking and
    // firstWord run before it is known which options the command allows.
    QStringList valueOptions;
    for (const QCommandLineOption *option :
         {&common.host, &common.hosts, &common.timeout, &common.jobs, &position, &every, &showFile, &fade, &unitName})
        valueOptions += option->names();
    // Marking happens once, and both passes and firstWord see the marked list, while parse errors
    // are reported against givenArguments as typed.
    const QStringList arguments = withNegativeNumbersAsArguments(givenArguments, valueOptions);

    // Only labels the first pass's help; this positional is replaced once the command is known.
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("check, dump, level, mode, ports, scene, send or watch."),
                                 QStringLiteral("COMMAND [ARGS]"));
    // The first pass finds the command; unknown options may belong to it.
    parser.parse(arguments);
    // --version is answered before anything else, even an unknown command.
    if (parser.isSet(version))
        return show(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion()));
    // A command's own option may come before the command: its value is not the command.
    const std::optional<QString> commandWord = firstWord(arguments, valueOptions);
    // Without a command word, help shows the program's help. Otherwise an unknown option is
    // reported, since it cannot belong to any command.
    if (!commandWord) {
        if (parser.isSet(help))
            return show(parser.helpText());
        if (!parser.unknownOptionNames().isEmpty())
            return invalid(cmdline::parseError(parser, givenArguments));
        return invalid(QStringLiteral("no command given"));
    }
    const CommandInfo *info = commandNamed(*commandWord);
    // An unknown command is reported before any option error.
    if (!info)
        return invalid(QStringLiteral("unknown command: %1").arg(*commandWord));
    QStringList positional;

    CtlOptions &options = result.options;
    options.command = info->command;
    // The second pass replaces the positional names with the command's own, which only shape its
    // help text.
    parser.clearPositionalArguments();
    parser.setApplicationDescription(spelled(QString::fromLatin1(info->description)));
    parser.addPositionalArgument(QString::fromLatin1(info->name), QStringLiteral("The command."));
    for (const QString &argument : QString::fromLatin1(info->arguments).split(u' ', Qt::SkipEmptyParts))
        parser.addPositionalArgument(argument, QStringLiteral("See above."));
    // Only the command's own options are added, so an option of another command is unknown here
    // and fails the parse.
    switch (info->command) {
    case CtlCommand::Level: parser.addOptions({position, force}); break;
    case CtlCommand::Send: parser.addOption(dryRun); break;
    case CtlCommand::Watch: parser.addOption(every); break;
    case CtlCommand::Scene: parser.addOptions({showFile, fade, force, unitName, clear}); break;
    case CtlCommand::Check:
    case CtlCommand::Dump:
    case CtlCommand::Mode:
    case CtlCommand::Ports: break;
    }
    // Unlike the first pass, a failure here is final.
    if (!parser.parse(arguments))
        return invalid(cmdline::parseError(parser, givenArguments));
    if (parser.isSet(help))
        return show(parser.helpText());

    // The first positional is the command word itself.
    positional = unmarked(parser.positionalArguments().mid(1));
    options.json = parser.isSet(common.json);
    options.quiet = parser.isSet(common.quiet);
    options.verbose = parser.isSet(common.verbose);
    // Refused after the parse, so it applies to every command, scene included.
    if (options.json && options.quiet)
        return invalid(QStringLiteral("--quiet and --json do not go together: --json prints every result, --quiet "
                                      "only what went wrong"));
    // The shared switches are checked before the command's arguments, so a bad --timeout is
    // reported even when the positionals are also wrong.
    if (parser.isSet(common.timeout)) {
        const std::optional<int> timeout = wholeNumber(parser.value(common.timeout), 1, 3600000);
        if (!timeout)
            return invalid(QStringLiteral("--timeout wants milliseconds from 1 to 3600000"));
        options.timeoutMs = *timeout;
    }
    if (parser.isSet(common.jobs)) {
        const std::optional<int> jobs = wholeNumber(parser.value(common.jobs), 1, 1024);
        if (!jobs)
            return invalid(QStringLiteral("--jobs wants a number from 1 to 1024"));
        options.jobs = *jobs;
    }
    // A non-empty error from unitsGiven refuses the whole command line.
    const HostListRead given = unitsGiven(parser.values(common.host), parser.values(common.hosts));
    if (!given.error.isEmpty())
        return invalid(given.error);
    options.units = given.units;

    // scene returns before the unit checks below, because without -H or --hosts it works the
    // show's own units. Its positionals and switches are read by parseSceneArguments.
    if (info->command == CtlCommand::Scene) {
        options.force = parser.isSet(force);
        SceneSwitches switches{parser.value(showFile), parser.values(unitName), {}, parser.isSet(clear)};
        if (parser.isSet(fade))
            switches.fade = parser.value(fade);
        if (const QString why = parseSceneArguments(positional, switches, options); !why.isEmpty())
            return invalid(why);
        return result;
    }

    // check and ports talk to no unit, so giving units is an error for them. send --dry-run
    // connects to nothing, so it may go without units, but it may also be given some.
    const bool talksToUnits = info->command != CtlCommand::Check && info->command != CtlCommand::Ports;
    const bool needsUnits = talksToUnits && !(info->command == CtlCommand::Send && parser.isSet(dryRun));
    if (!talksToUnits && !options.units.isEmpty())
        return invalid(QStringLiteral("%1 talks to no unit: -H and --hosts do not apply").arg(QString::fromLatin1(info->name)));
    if (needsUnits && options.units.isEmpty())
        return invalid(QStringLiteral("no unit given: use -H HOST or --hosts FILE"));

    if (info->command == CtlCommand::Level) {
        options.force = parser.isSet(force);
        // With --position the only positional is the channel, and the position comes from the
        // switch.
        if (parser.isSet(position)) {
            if (positional.size() != 1)
                return invalid(positional.isEmpty() ? QStringLiteral("level wants CHANNEL")
                                                    : QStringLiteral("--position sets one channel: unexpected argument: %1").arg(positional[1]));
            const std::optional<int> channel = channelOf(positional[0]);
            if (!channel)
                return invalid(QStringLiteral("not a channel: %1 (%2)").arg(positional[0], channelChoices()));
            // The range includes OffPosition itself, unlike the {top}..{last} level words.
            const std::optional<int> level = wholeNumber(parser.value(position), protocol::TopPosition, protocol::OffPosition);
            if (!level)
                return invalid(spelled(QStringLiteral("--position wants 0 to {off}")));
            options.levels = {{*channel, *level}};
            return result;
        }
        if (const QString why = parseLevelPairs(positional, options.levels); !why.isEmpty())
            return invalid(why);
        return result;
    }

    // The number of space-separated names in the arguments string is how many positionals the
    // command takes: none for dump and watch, one for the others left here.
    const qsizetype wanted = QString::fromLatin1(info->arguments).split(u' ', Qt::SkipEmptyParts).size();
    if (positional.size() < wanted)
        return invalid(QStringLiteral("%1 wants %2").arg(QString::fromLatin1(info->name),
                                                         QString::fromLatin1(info->arguments)));
    if (positional.size() > wanted)
        return invalid(QStringLiteral("unexpected argument: %1").arg(positional[wanted]));

    // Level and Scene have already returned above; they are listed so that the switch covers every
    // command.
    switch (info->command) {
    case CtlCommand::Check:
    case CtlCommand::Send:
        options.file = positional[0];
        // dry-run is an option of send only, so check always leaves dryRun false.
        options.dryRun = info->command == CtlCommand::Send && parser.isSet(dryRun);
        break;
    case CtlCommand::Dump:
        break;
    case CtlCommand::Ports: {
        QString why;
        // A URL that unitListUrl cannot turn into the units list address fills why, which is shown
        // as the error.
        const std::optional<QUrl> url = unitListUrl(positional[0], why);
        if (!url)
            return invalid(why);
        options.serviceUrl = *url;
        break;
    }
    case CtlCommand::Level:
    case CtlCommand::Scene:
        break;
    case CtlCommand::Mode: {
        // The name is lowercased first, so Remote or LOCAL are accepted; the refusal names both
        // modes as modeName spells them.
        const std::optional<protocol::Mode> mode = protocol::modeFromName(positional[0].toLower().toStdString());
        if (!mode)
            return invalid(QStringLiteral("mode wants %1 or %2, not %3")
                               .arg(QString::fromUtf8(protocol::modeName(protocol::Mode::Remote)),
                                    QString::fromUtf8(protocol::modeName(protocol::Mode::Local)), positional[0]));
        options.mode = *mode;
        break;
    }
    case CtlCommand::Watch:
        if (parser.isSet(every)) {
            bool ok = false;
            const double seconds = parser.value(every).toDouble(&ok);
            // Fractions are allowed; the bounds are in seconds.
            if (!ok || seconds < 0.01 || seconds > 86400)
                return invalid(QStringLiteral("--every wants a number of seconds from 0.01 to 86400"));
            // The product is truncated to whole milliseconds: 1.5 gives 1500, 0.0125 gives 12, and
            // 86400 gives 86400000, which fits in an int.
            options.everyMs = static_cast<int>(seconds * 1000);
        }
        break;
    }
    return result;
}
