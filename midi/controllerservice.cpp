#include "midi/controllerservice.h"

#include "link/protocol/texts.h"
#include "midi/midiport.h"
#include "room/room.h"
#include "room/unitlink.h"

#include <QPointer>

#include <chrono>

namespace {

constexpr std::chrono::seconds RefusalWindow(5);

QString controlName(const midi::MidiControl &control)
{
    const QString kind = control.kind == midi::MessageKind::Note          ? QStringLiteral("note %1").arg(control.number)
                         : control.kind == midi::MessageKind::ControlChange ? QStringLiteral("cc %1").arg(control.number)
                                                                             : QStringLiteral("pitch bend");
    return QStringLiteral("%1 on MIDI channel %2").arg(kind).arg(control.midiChannel);
}

} // namespace

ControllerService::ControllerService(Room &room, MidiPort &port, midi::MidiMap map, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_map(std::move(map))
    , m_bound(m_map.controls.size())
    , m_refusals(RefusalWindow)
{
    connect(&m_refusals, &RateLimitedLog::logLine, this, &ControllerService::logLine);
    connect(&port, &MidiPort::received, this, &ControllerService::received);
    for (std::size_t index = 0; index < m_map.controls.size(); ++index) {
        const midi::MidiControl &control = m_map.controls[index];
        if (control.target != midi::Target::Level && control.target != midi::Target::Mode)
            continue;
        UnitLink *unit = room.linkNamed(QString::fromStdString(control.unit));
        m_bound[index].unit = unit;
        if (!unit || control.target != midi::Target::Level)
            continue;
        // Soft takeover follows the unit's confirmed level of the control's channel.
        const int channelIndex = control.channel - 1;
        const auto report = [this, index, unit, channelIndex] {
            if (const std::optional<int> position = unit->confirmed().level(channelIndex))
                m_bound[index].pickup.unitReported(*position);
        };
        report();
        connect(unit, &UnitLink::stateKnown, this, report);
        connect(unit, &UnitLink::levelChanged, this, [this, index, channelIndex](int changed, int position) {
            if (changed == channelIndex)
                m_bound[index].pickup.unitReported(position);
        });
    }
}

void ControllerService::received(const midi::Bytes &message)
{
    const std::optional<midi::ControlInput> input = midi::matchControl(m_map, message);
    if (!input || input->control >= m_map.controls.size())
        return;
    const midi::MidiControl &control = m_map.controls[input->control];
    Bound &bound = m_bound[input->control];
    if (control.target == midi::Target::Level) {
        if (input->position)
            level(control, bound, *input->position);
        return;
    }
    const bool wasPressed = bound.pressed;
    bound.pressed = input->pressed;
    if (input->pressed && !wasPressed)
        button(control, bound);
}

void ControllerService::level(const midi::MidiControl &control, Bound &bound, int position)
{
    if (!bound.unit || !bound.pickup.controlMoved(position))
        return;
    const QString refusal = bound.unit->setLevel(control.channel - 1, position);
    if (!refusal.isEmpty())
        refused(QStringLiteral("%1 %2").arg(bound.unit->unit().name,
                                            QString::fromUtf8(protocol::channelName(control.channel).data())),
                refusal);
}

void ControllerService::button(const midi::MidiControl &control, Bound &bound)
{
    const QString what = controlName(control);
    const auto done = [this, guard = QPointer<ControllerService>(this), what](const Room::Outcome &outcome) {
        if (guard && !outcome.ok)
            emit logLine(QStringLiteral("MIDI: %1: %2").arg(what, outcome.text));
    };
    switch (control.target) {
    case midi::Target::Mode: {
        if (!bound.unit)
            return;
        const std::optional<protocol::Mode> mode = bound.unit->mode();
        const QString refusal = !mode || !bound.unit->isUp()
                                    ? QStringLiteral("not connected")
                                    : bound.unit->setMode(*mode == protocol::Mode::Remote ? protocol::Mode::Local
                                                                                          : protocol::Mode::Remote);
        if (!refusal.isEmpty())
            refused(QStringLiteral("%1 mode").arg(bound.unit->unit().name), refusal);
        break;
    }
    case midi::Target::Recall: m_room.recallScene(QString::fromStdString(control.scene), std::nullopt, done); break;
    case midi::Target::Go: m_room.cue(CueMove::Go, done); break;
    case midi::Target::Back: m_room.cue(CueMove::Back, done); break;
    case midi::Target::Undo: m_room.undo(done); break;
    case midi::Target::Level: break;
    }
}

void ControllerService::refused(const QString &what, const QString &why)
{
    m_refusals.note(what, QStringLiteral("MIDI: %1 from a controller refused: %2").arg(what, why),
                    QStringLiteral("MIDI: %1 more of ") + what + QStringLiteral(" from a controller refused"),
                    QStringLiteral(": ") + why);
}
