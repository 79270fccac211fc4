/*
 * Turns messages from a MIDI port into actions on the room's units and scenes, and learns new
 * controls into the show file. received offers each message first to a learn in progress, then
 * matches it against the map: a level control moves its unit's channel through soft takeover, and
 * any other control acts once per press. Every control index has a Bound entry in m_bound, kept in
 * step with m_map.controls, holding the control's unit, its pickup state and the connections that
 * feed the pickup. Refusals are logged through m_refusals, keyed by what was refused.
 */
#include "midi/controllerservice.h"

#include "link/protocol/texts.h"
#include "midi/format/midimapjson.h"
#include "midi/midiport.h"
#include "room/room.h"
#include "room/unitlink.h"
#include "scenes/showsaving.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace {

// The window handed to m_refusals for its logging.
constexpr std::chrono::seconds RefusalWindow(5);

QString controlName(const midi::MidiControl &control)
{
    // Note and cc show their number, and any other kind is named pitch bend: cc 7 on channel 1
    // gives "cc 7 on MIDI channel 1".
    const QString kind = control.kind == midi::MessageKind::Note          ? QStringLiteral("note %1").arg(control.number)
                         : control.kind == midi::MessageKind::ControlChange ? QStringLiteral("cc %1").arg(control.number)
                                                                             : QStringLiteral("pitch bend");
    return QStringLiteral("%1 on MIDI channel %2").arg(kind).arg(control.midiChannel);
}

// The show's midi section with the control in it, checked as the service reads it.
Refusal withControl(Show &show, const midi::MidiControl &control)
{
    // Returns the reason the control cannot go in, or none once the show holds the changed
    // section.
    const QJsonValue section = show.json.value(QStringLiteral("midi"));
    if (!section.isObject())
        return QStringLiteral("the show file has no midi section now");
    const QByteArray text = QJsonDocument(section.toObject()).toJson(QJsonDocument::Compact);
    // The section goes as compact JSON text through the midi format's own writer and is read back
    // against the show's unit names, so a control the service would refuse is never saved.
    const std::string changed = midi::sectionWithControl(std::string_view(text.constData(), std::size_t(text.size())), control);
    std::vector<std::string> units;
    for (const ShowUnit &unit : show.units)
        units.push_back(unit.name.toStdString());
    const midi::MidiMapRead read = midi::readMidiMap(changed, units);
    if (!read.map)
        return QString::fromStdString(read.error);
    // Only a section that read back without error replaces the show's.
    show.json.insert(QStringLiteral("midi"), QJsonDocument::fromJson(QByteArray::fromStdString(changed)).object());
    return std::nullopt;
}

} // namespace

ControllerService::ControllerService(Room &room, MidiPort &port, midi::MidiMap map, const QString &showPath, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_map(std::move(map))
    , m_refusals(RefusalWindow)
    , m_showPath(showPath)
{
    connect(&m_refusals, &RateLimitedLog::logLine, this, &ControllerService::logLine);
    connect(&port, &MidiPort::received, this, &ControllerService::received);
    for (std::size_t index = 0; index < m_map.controls.size(); ++index)
        bind(index);
    m_learnTimer.setSingleShot(true);
    m_learnTimer.setInterval(LearnWait);
    // A learn that sees no matching message within LearnWait ends with nothing learned.
    connect(&m_learnTimer, &QTimer::timeout, this, [this] { endLearning(std::nullopt, QStringLiteral("nothing moved")); });
}

void ControllerService::bind(std::size_t index)
{
    // m_bound grows to cover the index; an entry already there is replaced, and its old
    // connections go with its reports object, their context.
    m_bound.resize(std::max(m_bound.size(), index + 1));
    m_bound[index] = std::make_unique<Bound>();
    Bound *bound = m_bound[index].get();
    const midi::MidiControl &control = m_map.controls[index];
    // Only level and mode controls are tied to a unit; scene and cue controls keep an empty Bound.
    if (control.target != midi::Target::Level && control.target != midi::Target::Mode)
        return;
    UnitLink *unit = m_room.linkNamed(QString::fromStdString(control.unit));
    bound->unit = unit;
    // A control naming no unit of the room keeps a null unit, and level() and button() then do
    // nothing for it.
    if (!unit || control.target != midi::Target::Level)
        return;
    // Soft takeover follows the unit's confirmed level of the control's channel.
    const int channelIndex = control.channel - 1;
    const auto report = [bound, unit, channelIndex] {
        if (const std::optional<int> position = unit->confirmed().level(channelIndex))
            bound->pickup.unitReported(*position);
    };
    // Seeded at once and again whenever the unit's state becomes known; a channel the unit has not
    // confirmed reports nothing.
    report();
    connect(unit, &UnitLink::stateKnown, &bound->reports, report);
    // Tied to bound->reports, so these connections end when the Bound is replaced or erased.
    connect(unit, &UnitLink::levelChanged, &bound->reports, [bound, channelIndex](int changed, int position) {
        if (changed == channelIndex)
            bound->pickup.unitReported(position);
    });
}

void ControllerService::learn(const midi::MidiControl &target, LearnDone done)
{
    // A learn already running ends first, and its callback hears it was replaced.
    endLearning(std::nullopt, QStringLiteral("replaced by a later learn"));
    m_learning = Learning{target, std::move(done)};
    m_learnTimer.start();
}

void ControllerService::endLearning(const std::optional<midi::MidiControl> &learned, const QString &why)
{
    if (!m_learning)
        return;
    // The callback is moved out and the learn cleared before it runs, so a callback that starts a
    // new learn is not undone afterwards.
    const LearnDone done = std::move(m_learning->done);
    m_learning.reset();
    m_learnTimer.stop();
    done(learned, why);
}

void ControllerService::learned(const midi::MidiControl &control)
{
    // The show file is saved first; the running map changes only once that worked.
    const ShowSaved saved = saveShow(m_showPath, [&](Show &show) { return withControl(show, control); });
    if (!saved.saved) {
        emit logLine(QStringLiteral("MIDI learn: %1 not saved: %2").arg(controlName(control), saved.error));
        endLearning(std::nullopt, saved.error);
        return;
    }
    // As the file has it now: the control on the same message gives way, the new one comes last.
    const auto same = std::find_if(m_map.controls.begin(), m_map.controls.end(),
                                   [&](const midi::MidiControl &each) { return midi::sameMessage(each, control); });
    if (same != m_map.controls.end()) {
        // The Bound is erased at the control's offset to keep m_bound in step; the new control is
        // appended and bound last, as the file now has it.
        m_bound.erase(m_bound.begin() + (same - m_map.controls.begin()));
        m_map.controls.erase(same);
    }
    m_map.controls.push_back(control);
    bind(m_map.controls.size() - 1);
    emit logLine(QStringLiteral("MIDI learn: %1 now works %2")
                     .arg(controlName(control), QString::fromStdString(std::string(midi::targetName(control.target)))));
    endLearning(control, {});
}

void ControllerService::received(const midi::Bytes &message)
{
    if (m_learning) {
        // While learning, a message that gives a control for the target is taken by the learn and
        // does nothing else; any other goes on to the map.
        if (const std::optional<midi::MidiControl> control = midi::learnedControl(message, m_learning->target)) {
            learned(*control);
            return;
        }
    }
    const std::optional<midi::ControlInput> input = midi::matchControl(m_map, message);
    // A message matching no control, or an index outside the map, is ignored.
    if (!input || input->control >= m_map.controls.size())
        return;
    const midi::MidiControl &control = m_map.controls[input->control];
    Bound &bound = *m_bound[input->control];
    if (control.target == midi::Target::Level) {
        // A level message without a position does nothing.
        if (input->position)
            level(control, bound, *input->position);
        return;
    }
    const bool wasPressed = bound.pressed;
    bound.pressed = input->pressed;
    // Buttons act on the press edge only: a release, or a second press with no release between,
    // does nothing.
    if (input->pressed && !wasPressed)
        button(control, bound);
}

void ControllerService::level(const midi::MidiControl &control, Bound &bound, int position)
{
    // The move goes on only for a bound unit and only when the pickup lets it through.
    if (!bound.unit || !bound.pickup.controlMoved(position))
        return;
    // An empty text means the unit took the level; any other is the reason it refused.
    const QString refusal = bound.unit->setLevel(control.channel - 1, position);
    if (!refusal.isEmpty())
        refused(QStringLiteral("%1 %2").arg(bound.unit->unit().name,
                                            QString::fromUtf8(protocol::channelName(control.channel).data())),
                refusal);
}

void ControllerService::button(const midi::MidiControl &control, Bound &bound)
{
    const QString what = controlName(control);
    // The room may call done after this service is gone; the QPointer guard stops the emit then,
    // and only failures are logged.
    const auto done = [this, guard = QPointer<ControllerService>(this), what](const Room::Outcome &outcome) {
        if (guard && !outcome.ok)
            emit logLine(QStringLiteral("MIDI: %1: %2").arg(what, outcome.text));
    };
    switch (control.target) {
    case midi::Target::Mode: {
        if (!bound.unit)
            return;
        const std::optional<protocol::Mode> mode = bound.unit->mode();
        // A toggle: Remote goes to Local and any other mode to Remote; with no known mode or the
        // link not up it is refused as not connected.
        const QString refusal = !mode || !bound.unit->isUp()
                                    ? QStringLiteral("not connected")
                                    : bound.unit->setMode(*mode == protocol::Mode::Remote ? protocol::Mode::Local
                                                                                          : protocol::Mode::Remote);
        if (!refusal.isEmpty())
            refused(QStringLiteral("%1 mode").arg(bound.unit->unit().name), refusal);
        break;
    }
    // Scene and cue actions report through done, which logs only failures.
    case midi::Target::Recall: m_room.recallScene(QString::fromStdString(control.scene), std::nullopt, done); break;
    case midi::Target::Go: m_room.cue(CueMove::Go, done); break;
    case midi::Target::Back: m_room.cue(CueMove::Back, done); break;
    case midi::Target::Undo: m_room.undo(done); break;
    // Level controls never get here: received returns before calling button for them.
    case midi::Target::Level: break;
    }
}

void ControllerService::refused(const QString &what, const QString &why)
{
    // The first text is the key the log counts by, the second the full line, and the last two the
    // parts of a summary line whose placeholder takes the count.
    m_refusals.note(what, QStringLiteral("MIDI: %1 from a controller refused: %2").arg(what, why),
                    QStringLiteral("MIDI: %1 more of ") + what + QStringLiteral(" from a controller refused"),
                    QStringLiteral(": ") + why);
}
