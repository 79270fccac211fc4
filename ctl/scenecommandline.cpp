/*
 * Checks the scene command's positional words and switches against a table of subcommands and
 * fills options.scene, returning the first problem as text, or an empty string when all is well.
 * The table gives each subcommand's range of argument counts and whether it may pick units.
 * sends() marks the subcommands that recall levels, the only ones that --force and --fade fit. The
 * checks run in a fixed order: subcommand, count, --show, unit switches, --force, --fade, --clear,
 * then the arguments themselves.
 */
#include "ctl/scenecommandline.h"

#include "scenes/recall/recallwork.h"

#include <cmath>

namespace {

struct SubcommandInfo
{
    SceneCommand command;
    const char *name;
    const char *arguments;
    // Fewest positional arguments after the subcommand.
    int least;
    int most; // -1: any number
    // Whether -H, --hosts and --unit may pick units for it.
    bool worksUnits;
};

const SubcommandInfo Subcommands[] = {
    {SceneCommand::Store, "store", "NAME", 1, 1, true},
    {SceneCommand::Recall, "recall", "NAME", 1, 1, true},
    {SceneCommand::Undo, "undo", "", 0, 0, true},
    {SceneCommand::Go, "go", "", 0, 0, true},
    {SceneCommand::Back, "back", "", 0, 0, true},
    {SceneCommand::Jump, "jump", "CUE", 1, 1, true},
    {SceneCommand::List, "list", "", 0, 0, false},
    {SceneCommand::Delete, "delete", "NAME", 1, 1, false},
    {SceneCommand::Rename, "rename", "NAME NEW", 2, 2, false},
    {SceneCommand::Safe, "safe", "UNIT [CHANNEL ...]", 1, -1, false},
    {SceneCommand::Cues, "cues", "[SCENE ...]", 0, -1, false},
};

bool sends(SceneCommand command)
{
    return command == SceneCommand::Recall || command == SceneCommand::Undo || command == SceneCommand::Go
           || command == SceneCommand::Back || command == SceneCommand::Jump;
}

QString subcommandNames()
{
    QStringList names;
    for (const SubcommandInfo &info : Subcommands)
        names << QString::fromLatin1(info.name);
    return names.join(QStringLiteral(", "));
}

} // namespace

QString parseSceneArguments(const QStringList &positional, const SceneSwitches &switches, CtlOptions &options)
{
    SceneOptions &scene = options.scene;
    if (positional.isEmpty())
        return QStringLiteral("scene wants a subcommand: %1").arg(subcommandNames());
    const SubcommandInfo *info = nullptr;
    // A match is by exact name only; a shortened subcommand is unknown.
    for (const SubcommandInfo &each : Subcommands) {
        if (positional.first() == QLatin1String(each.name))
            info = &each;
    }
    if (!info)
        return QStringLiteral("unknown scene subcommand: %1 (%2)").arg(positional.first(), subcommandNames());
    const QString name = QStringLiteral("scene ") + QString::fromLatin1(info->name);
    const QStringList arguments = positional.mid(1);
    // For example, "rename a b c" has 3 arguments against a most of 2, so the answer is
    // "unexpected argument: c", taken at index most. Too few arguments give the usage words
    // instead.
    if (arguments.size() < info->least || (info->most >= 0 && arguments.size() > info->most)) {
        if (arguments.size() > info->most && info->most >= 0)
            return QStringLiteral("unexpected argument: %1").arg(arguments.at(info->most));
        return QStringLiteral("%1 wants %2").arg(name, QString::fromLatin1(info->arguments));
    }
    // The command is stored before the remaining checks, so options.scene can be partly filled
    // when an error comes back.
    scene.command = info->command;
    if (switches.show.isEmpty())
        return QStringLiteral("%1 wants --show FILE").arg(name);
    scene.show = switches.show;
    if (!info->worksUnits && (!options.units.isEmpty() || !switches.units.isEmpty()))
        return QStringLiteral("%1 talks to no unit: -H, --hosts and --unit do not apply").arg(name);
    scene.unitNames = switches.units;
    if (!sends(info->command) && options.force)
        return QStringLiteral("%1 sends nothing: --force does not apply").arg(name);
    if (switches.fade) {
        if (!sends(info->command))
            return QStringLiteral("%1 sends nothing: --fade does not apply").arg(name);
        bool ok = false;
        const double seconds = switches.fade->toDouble(&ok);
        // Anything that is not a finite number from 0 to LongestFadeSeconds is refused, NaN and
        // infinity included.
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > LongestFadeSeconds)
            return QStringLiteral("--fade wants seconds from 0 to 60, not %1").arg(*switches.fade);
        scene.fadeSeconds = seconds;
    }
    if (switches.clear && info->command != SceneCommand::Cues)
        return QStringLiteral("--clear applies to scene cues only");

    switch (info->command) {
    case SceneCommand::Store:
    case SceneCommand::Recall:
    case SceneCommand::Delete:
    case SceneCommand::Jump:
        scene.name = arguments.at(0);
        break;
    case SceneCommand::Rename:
        scene.name = arguments.at(0);
        scene.newName = arguments.at(1);
        break;
    case SceneCommand::Safe:
        scene.name = arguments.at(0);
        // "safe UNIT none" sets an empty channel list. With only UNIT given, setChannels stays
        // false and the subcommand just shows the unit.
        if (arguments.size() == 2 && arguments.at(1).compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0) {
            scene.setChannels = true;
            break;
        }
        // Every further word must be a channel; the first one that is not ends the parse.
        for (const QString &text : arguments.mid(1)) {
            const std::optional<int> channel = channelOf(text);
            if (!channel)
                return QStringLiteral("not a channel: %1 (%2, or none)").arg(text, channelChoices());
            scene.channels.append(*channel);
            scene.setChannels = true;
        }
        break;
    case SceneCommand::Cues:
        if (switches.clear && !arguments.isEmpty())
            return QStringLiteral("scene cues: give the new cue list or --clear, not both");
        scene.cues = arguments;
        // --clear sets an empty list. With no arguments and no --clear, the cues are only shown.
        scene.setCues = switches.clear || !arguments.isEmpty();
        break;
    case SceneCommand::Undo:
    case SceneCommand::Go:
    case SceneCommand::Back:
    case SceneCommand::List:
        break;
    }
    // Safe is left out because its first argument names a unit, not a scene. This refuses an empty
    // name such as store "".
    if (scene.name.isEmpty() && info->least > 0 && info->command != SceneCommand::Safe)
        return QStringLiteral("%1: a scene needs a name").arg(name);
    return {};
}
