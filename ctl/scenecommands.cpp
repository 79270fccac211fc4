/*
 * Carries out each scene subcommand against a show file: it reads the show, then prints it, saves
 * a change through saveShow, or works units through JobRunner. The subcommands that reach units
 * (store, recall, undo, go, back, jump) build a job list with duplicate addresses dropped and run
 * it. Undo and the cue moves then write their outcome back through saveShow, whose operation sees
 * the show as it is on disk at that moment. A show that cannot be read gives 2, a refusal gives 1,
 * and the runner's own status passes through otherwise.
 */
#include "ctl/scenecommands.h"

#include "ctl/jobrunner.h"
#include "ctl/output.h"
#include "ctl/scenejobs.h"
#include "link/protocol/levelscale.h"
#include "scenes/recall/recallwork.h"
#include "scenes/recall/undokeeper.h"
#include "scenes/showjson.h"
#include "scenes/showoperations.h"
#include "scenes/showreading.h"
#include "scenes/showsaving.h"

#include <QJsonArray>
#include <QMap>

namespace {

enum ExitStatus { Success = 0, No = 1, Trouble = 2 };

// The show as it is on disk; a file that cannot be read ends the command (status 2) and is
// left as it is. A missing file is an empty show when `missingIsEmpty`.
std::optional<Show> showOf(const SceneOptions &scene, bool missingIsEmpty, int &status)
{
    // Only store, safe and cues may start from a missing file, as runScene decides.
    ShowRead read = readShow(scene.show);
    switch (read.status) {
    case ShowRead::Status::Read: return std::move(*read.show);
    case ShowRead::Status::Missing:
        if (missingIsEmpty)
            return Show{};
        output::problem(QStringLiteral("%1: no such show file").arg(scene.show));
        break;
    case ShowRead::Status::Failed: output::problem(read.error); break;
    }
    // The status is set only on failure; the caller returns it as it stands.
    status = Trouble;
    return std::nullopt;
}

int refuse(const QString &why)
{
    output::problem(why);
    return No;
}

// Saves a change to the show file; the refusal or the trouble is told.
int save(const SceneOptions &scene, const ShowOperation &operation, const QString &done, const CtlOptions &options)
{
    // saveShow applies the operation. A refusal from the operation or a failed write comes back as
    // saved.error, and then nothing is printed as done.
    const ShowSaved saved = saveShow(scene.show, operation);
    if (!saved.saved)
        return refuse(saved.error);
    if (options.json)
        output::json({{QStringLiteral("type"), QStringLiteral("show")}, {QStringLiteral("file"), scene.show},
                      {QStringLiteral("saved"), done}});
    else if (!options.quiet)
        output::result(done);
    return Success;
}

UnitAddress addressOf(const QString &host, int port) { return UnitAddress{host, static_cast<quint16>(port)}; }

// The units picked on the command line, by address and by show name.
QList<UnitPick> picksOf(const CtlOptions &options)
{
    QList<UnitPick> picks;
    for (const UnitAddress &unit : options.units)
        picks.append(UnitPick{{}, unit.host, unit.port});
    for (const QString &name : options.scene.unitNames)
        picks.append(UnitPick{name, {}, 0});
    return picks;
}

QString levelsText(const UnitLevels &part)
{
    QStringList channels;
    // Six channels, numbered from 1 for channelName. A channel the scene does not set is shown as
    // "left alone".
    for (int index = 0; index < 6; ++index) {
        const std::optional<int> &level = part.levels[static_cast<std::size_t>(index)];
        channels << QStringLiteral("%1 %2").arg(channelName(index + 1),
                                                level ? levelShown(*level) : QStringLiteral("left alone"));
    }
    QString text = channels.join(QStringLiteral(", "));
    // The mode appears only when the scene sets one.
    if (part.mode)
        text += QStringLiteral("; mode %1").arg(::modeName(*part.mode == UnitMode::Remote ? protocol::Mode::Remote : protocol::Mode::Local));
    return text;
}

QString fadeText(double seconds) { return QStringLiteral("fade %1 s").arg(seconds); }

// Works the recall of each unit at once (up to --jobs); the names of the units recalled.
int recallUnits(const CtlOptions &options, const RecallWork &work, UndoKeeper *keeper, QStringList *recalled = nullptr)
{
    // The runner gets a copy of the options whose units are the work's, in order, with duplicate
    // addresses dropped and the first entry kept. Two entries at the same host:port make one job.
    CtlOptions worked = options;
    worked.units.clear();
    QMap<QString, UnitToRecall> byAddress;
    for (const UnitToRecall &unit : work.units) {
        const UnitAddress address = addressOf(unit.host, unit.port);
        if (byAddress.contains(address.name()))
            continue;
        byAddress.insert(address.name(), unit);
        worked.units.append(address);
    }
    const auto make = [&](const UnitAddress &address, QObject *parent) -> UnitJob * {
        // Every address the runner asks for is in byAddress, since both were built in the same
        // loop.
        const UnitToRecall unit = byAddress.value(address.name());
        // Undo passes no keeper, so its jobs get a default Keeper.
        auto *job = new SceneRecallJob(address, worked, unit, keeper ? keeper->keeperFor(unit) : UnitRecall::Keeper(), parent);
        if (recalled)
            QObject::connect(job, &UnitJob::finished, [job, recalled, name = unit.name] {
                if (job->recalled())
                    recalled->append(name);
            });
        return job;
    };
    // Units are worked up to --jobs at a time, however many there are.
    return JobRunner::runAll(worked, make, options.jobs);
}

std::optional<std::chrono::milliseconds> fadeOption(const SceneOptions &scene)
{
    if (!scene.fadeSeconds)
        return std::nullopt;
    return fadeTime(*scene.fadeSeconds);
}

int recallScene(const CtlOptions &options, const Show &show, const QString &sceneName)
{
    const Scene *scene = show.scene(sceneName);
    // An unknown scene is refused with 1 before any unit is reached.
    if (!scene)
        return refuse(QStringLiteral("%1: no scene named \"%2\"").arg(options.scene.show, sceneName));
    const RecallWork work = sceneRecallWork(show, *scene, picksOf(options), fadeOption(options.scene), options.force);
    if (!work.error.isEmpty())
        return refuse(work.error);
    // The keeper is tied to the show file and the scene's stored name.
    UndoKeeper keeper(options.scene.show, scene->name);
    return recallUnits(options, work, &keeper);
}

int store(const CtlOptions &options, const Show &show)
{
    QList<UnitAddress> addresses = options.units;
    QMap<QString, QString> showNames; // by address
    // Units given by address come first, then units given by show name. One unknown name refuses
    // the whole store.
    for (const QString &name : options.scene.unitNames) {
        const ShowUnit *unit = show.unit(name);
        if (!unit)
            return refuse(QStringLiteral("no unit named \"%1\" in the show").arg(name));
        addresses.append(addressOf(unit->host, unit->port));
    }
    // With neither given, every unit of the show is read; with none at all, the status is 2.
    if (addresses.isEmpty()) {
        for (const ShowUnit &unit : show.units)
            addresses.append(addressOf(unit.host, unit.port));
    }
    if (addresses.isEmpty()) {
        output::problem(QStringLiteral("no unit given: the show has no units yet; use -H HOST or --hosts FILE"));
        return Trouble;
    }
    for (const UnitAddress &address : addresses) {
        // Show names are looked up by address for every unit, including those given by -H that the
        // show already has.
        if (const ShowUnit *unit = show.unitAt(address.host, address.port))
            showNames.insert(address.name(), unit->name);
    }
    CtlOptions worked = options;
    worked.units.clear();
    for (const UnitAddress &address : addresses) {
        if (std::none_of(worked.units.begin(), worked.units.end(),
                         [&](const UnitAddress &unit) { return unit.name() == address.name(); }))
            worked.units.append(address);
    }
    // Each SceneReadJob's callback fills states, keyed by address, on the event loop thread.
    QMap<QString, UnitState> states;
    const auto make = [&](const UnitAddress &address, QObject *parent) -> UnitJob * {
        return new SceneReadJob(address, worked, showNames.value(address.name()),
                                [&states, address](const protocol::StateDump &dump) {
                                    const UnitLevels part = unitLevelsOf(dump);
                                    states.insert(address.name(), UnitState{address.host, address.port, part.levels, part.mode});
                                },
                                parent);
    };
    const int status = JobRunner::runAll(worked, make, options.jobs);
    // The scene is stored only when the runner succeeded and every unit gave a dump. If one of 3
    // units times out, states holds 2, the store is refused and the file is left as it was.
    if (status != Success || states.size() != worked.units.size())
        return refuse(QStringLiteral("scene \"%1\" not stored: not every unit could be read").arg(options.scene.name));
    QList<UnitState> inOrder;
    // The states go to storeScene in the order of worked.units.
    for (const UnitAddress &address : worked.units)
        inOrder.append(states.value(address.name()));
    return save(options.scene, [&](Show &saved) { return storeScene(saved, options.scene.name, inOrder); },
                QStringLiteral("scene \"%1\" stored: %2 unit%3 in %4")
                    .arg(options.scene.name)
                    .arg(inOrder.size())
                    .arg(inOrder.size() == 1 ? "" : "s")
                    .arg(options.scene.show),
                options);
}

int undo(const CtlOptions &options, const Show &show)
{
    // Only the newest undo entry is worked; with none, the status is 1.
    const std::optional<UndoEntry> entry = newestUndo(show);
    if (!entry)
        return refuse(QStringLiteral("%1: nothing to undo").arg(options.scene.show));
    const RecallWork work = undoWork(show, *entry, picksOf(options), fadeOption(options.scene), options.force);
    if (!work.error.isEmpty())
        return refuse(work.error);
    if (!options.json && !options.quiet)
        output::result(entry->scene.isEmpty() ? QStringLiteral("undo of the last recall")
                                              : QStringLiteral("undo of the recall of \"%1\"").arg(entry->scene));
    QStringList restored;
    const int status = recallUnits(options, work, nullptr, &restored);
    // The save follows the recall even when some units failed, and it names only the units that
    // were restored.
    const ShowSaved saved = saveShow(options.scene.show, [&](Show &onDisk) {
        return undoRestored(onDisk, undoRecallId(*entry), restored);
    });
    if (!saved.saved)
        return refuse(saved.error);
    return status;
}

int cue(const CtlOptions &options, const Show &show, CueMove move)
{
    const CueStep step = cueStep(show, move, options.scene.name);
    // cueStep gives either an index into show.cues or the reason there is none.
    if (!step.index)
        return refuse(QStringLiteral("%1: %2").arg(options.scene.show, step.refusal));
    const int index = *step.index;
    const QString sceneName = show.cues.at(index);
    if (!show.scene(sceneName))
        return refuse(QStringLiteral("%1: cue %2 recalls scene \"%3\", which the show does not have")
                          .arg(options.scene.show)
                          .arg(index + 1)
                          .arg(sceneName));
    // Cues are shown counted from 1, so index 0 of a list of 4 reads "cue 1 of 4".
    if (options.json)
        output::json({{QStringLiteral("type"), QStringLiteral("cue")}, {QStringLiteral("cue"), index + 1},
                      {QStringLiteral("of"), show.cues.size()}, {QStringLiteral("scene"), sceneName}});
    else if (!options.quiet)
        output::result(QStringLiteral("cue %1 of %2: \"%3\"").arg(index + 1).arg(show.cues.size()).arg(sceneName));
    const int status = recallScene(options, show, sceneName);
    // The cue was gone, whatever each unit made of it: the next GO goes on from here.
    const ShowSaved saved = saveShow(options.scene.show, [&](Show &onDisk) {
        // onDisk is the show as read at save time. If the cue at this index was moved or removed
        // since, the position stays where it was and the status is 1, even when the recall worked.
        if (index >= onDisk.cues.size() || onDisk.cues.at(index) != sceneName)
            return Refusal(QStringLiteral("the cue list changed meanwhile: the cue position is left as it was"));
        return setCuePosition(onDisk, index);
    });
    if (!saved.saved)
        return refuse(saved.error);
    return status;
}

QString cueListText(const Show &show)
{
    QStringList cues;
    for (qsizetype index = 0; index < show.cues.size(); ++index)
        cues << QStringLiteral("%1 \"%2\"%3")
                    .arg(index + 1)
                    .arg(show.cues.at(index))
                    .arg(show.cuePosition == index ? QStringLiteral(" (last gone)") : QString());
    return cues.isEmpty() ? QStringLiteral("no cues") : QStringLiteral("cues: %1").arg(cues.join(QStringLiteral(", ")));
}

// The cue list and its position, counted from 1 (null before the first GO).
QJsonObject cueListJson(const Show &show)
{
    QJsonObject cues{{QStringLiteral("type"), QStringLiteral("cues")},
                     {QStringLiteral("cues"), QJsonArray::fromStringList(show.cues)}};
    cues.insert(QStringLiteral("position"), show.cuePosition ? QJsonValue(*show.cuePosition + 1) : QJsonValue());
    return cues;
}

int list(const CtlOptions &options, const Show &show)
{
    // The JSON lines come in a fixed order (units, scenes, the cue list, then a summary), each
    // with its own type.
    if (options.json) {
        for (const ShowUnit &unit : show.units) {
            QJsonArray safe;
            for (int channel : unit.safe)
                safe.append(channel);
            output::json({{QStringLiteral("type"), QStringLiteral("unit")}, {QStringLiteral("name"), unit.name},
                          {QStringLiteral("host"), unit.host}, {QStringLiteral("port"), unit.port},
                          {QStringLiteral("safe"), safe}});
        }
        for (const Scene &scene : show.scenes) {
            QJsonObject json = sceneJson(scene);
            json.insert(QStringLiteral("type"), QStringLiteral("scene"));
            output::json(json);
        }
        output::json(cueListJson(show));
        output::json({{QStringLiteral("type"), QStringLiteral("summary")},
                      {QStringLiteral("units"), show.units.size()},
                      {QStringLiteral("scenes"), show.scenes.size()},
                      {QStringLiteral("undo"), show.undo.size()}});
        return Success;
    }
    for (const ShowUnit &unit : show.units) {
        QStringList safe;
        for (int channel : unit.safe)
            safe << channelName(channel);
        const QString address = unit.host + u':' + QString::number(unit.port);
        // A unit whose name is its own host:port is shown by the address alone.
        output::result(QStringLiteral("unit %1%2")
                           .arg(unit.name == address ? address : QStringLiteral("\"%1\" at %2").arg(unit.name, address))
                           .arg(safe.isEmpty() ? QString() : QStringLiteral(", recall-safe %1").arg(safe.join(u' '))));
    }
    for (const Scene &scene : show.scenes) {
        output::result(QStringLiteral("scene \"%1\", %2").arg(scene.name, fadeText(scene.fade)));
        // A scene's units come out in the map's key order.
        for (auto it = scene.units.begin(); it != scene.units.end(); ++it)
            output::result(QStringLiteral("  %1: %2").arg(it.key(), levelsText(it.value())));
    }
    output::result(cueListText(show));
    output::result(QStringLiteral("%1 unit%2, %3 scene%4, %5 recall%6 to undo")
                       .arg(show.units.size())
                       .arg(show.units.size() == 1 ? "" : "s")
                       .arg(show.scenes.size())
                       .arg(show.scenes.size() == 1 ? "" : "s")
                       .arg(show.undo.size())
                       .arg(show.undo.size() == 1 ? "" : "s"));
    return Success;
}

// A unit named by its show name or by HOST[:PORT]; one given by an address new to the show joins it.
QString safeUnitName(Show &show, const QString &given)
{
    // A show name wins. Otherwise HOST[:PORT] goes to unitNamed; anything else goes to
    // setSafeChannels unchanged.
    if (show.unit(given))
        return given;
    if (const std::optional<UnitAddress> address = UnitAddress::parse(given))
        return unitNamed(show, address->host, address->port);
    return given;
}

int safe(const CtlOptions &options, const Show &show)
{
    const SceneOptions &scene = options.scene;
    // Without channels this only shows the unit, found by name and then by address, and never adds
    // it to the show.
    if (!scene.setChannels) {
        const ShowUnit *unit = show.unit(scene.name);
        if (!unit) {
            if (const std::optional<UnitAddress> address = UnitAddress::parse(scene.name))
                unit = show.unitAt(address->host, address->port);
        }
        if (!unit)
            return refuse(QStringLiteral("no unit \"%1\" in the show").arg(scene.name));
        QStringList channels;
        for (int channel : unit->safe)
            channels << channelName(channel);
        output::result(QStringLiteral("%1: recall-safe %2").arg(unit->name, channels.isEmpty() ? QStringLiteral("none") : channels.join(u' ')));
        return Success;
    }
    QStringList names;
    for (int channel : scene.channels)
        names << channelName(channel);
    // The name is resolved on the show being saved, so a unit new to the show is added in the same
    // save.
    return save(scene, [&](Show &saved) { return setSafeChannels(saved, safeUnitName(saved, scene.name), scene.channels); },
                QStringLiteral("%1: recall-safe %2").arg(scene.name, names.isEmpty() ? QStringLiteral("none") : names.join(u' ')),
                options);
}

int cues(const CtlOptions &options, const Show &show)
{
    const SceneOptions &scene = options.scene;
    // Without a new list this only prints the cue list; the file is not touched.
    if (!scene.setCues) {
        if (options.json)
            output::json(cueListJson(show));
        else
            output::result(cueListText(show));
        return Success;
    }
    return save(scene, [&](Show &saved) { return setCues(saved, scene.cues); },
                scene.cues.isEmpty() ? QStringLiteral("cue list emptied")
                                     : QStringLiteral("cues: %1").arg(scene.cues.join(QStringLiteral(", "))),
                options);
}

} // namespace

int runScene(const CtlOptions &options)
{
    const SceneOptions &scene = options.scene;
    int status = Success;
    // Only these subcommands may create the show file.
    const bool creates = scene.command == SceneCommand::Store || scene.command == SceneCommand::Safe
                         || scene.command == SceneCommand::Cues;
    const std::optional<Show> show = showOf(scene, creates, status);
    if (!show)
        return status;
    switch (scene.command) {
    case SceneCommand::Store: return store(options, *show);
    case SceneCommand::Recall: return recallScene(options, *show, scene.name);
    case SceneCommand::Undo: return undo(options, *show);
    case SceneCommand::Go: return cue(options, *show, CueMove::Go);
    case SceneCommand::Back: return cue(options, *show, CueMove::Back);
    case SceneCommand::Jump: return cue(options, *show, CueMove::Jump);
    case SceneCommand::List: return list(options, *show);
    case SceneCommand::Delete:
        return save(scene, [&](Show &saved) { return deleteScene(saved, scene.name); },
                    QStringLiteral("scene \"%1\" deleted").arg(scene.name), options);
    case SceneCommand::Rename:
        return save(scene, [&](Show &saved) { return renameScene(saved, scene.name, scene.newName); },
                    QStringLiteral("scene \"%1\" renamed \"%2\"").arg(scene.name, scene.newName), options);
    case SceneCommand::Safe: return safe(options, *show);
    case SceneCommand::Cues: return cues(options, *show);
    }
    // Reached only if the command matches no case above; the status is then 2.
    return Trouble;
}
