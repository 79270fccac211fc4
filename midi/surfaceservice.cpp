/*
 * Connects a Mackie Control surface on a MidiPort to the room's unit links. Input from the port
 * comes into received(), which decodes it and dispatches it to the fader, touch, mode, bank and
 * transport handlers; these act on the bank's unit or on the room. All output goes through show(),
 * which rebuilds the whole bank view from that unit's confirmed state and filters its messages by
 * part and by strip. The shared state is the bank index and the per-strip touch flags. Refusals go
 * through a rate-limited log.
 */
#include "midi/surfaceservice.h"

#include "link/protocol/levelscale.h"
#include "midi/format/bankview.h"
#include "midi/format/faderlaw.h"
#include "midi/midiport.h"
#include "room/room.h"
#include "room/unitlink.h"

#include <QPointer>

#include <chrono>

namespace {

namespace mackie = midi::mackie;

constexpr std::chrono::seconds RefusalWindow(5);

// The view takes the confirmed levels, not the requested ones, so the surface only shows what the
// unit acknowledged.
midi::mackie::UnitView viewOf(const UnitLink &link)
{
    midi::mackie::UnitView view;
    view.name = link.unit().name.toStdString();
    view.up = link.isUp();
    view.mode = link.mode();
    view.positions = link.confirmed().levels();
    return view;
}

} // namespace

SurfaceService::SurfaceService(Room &room, MidiPort &port, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_port(port)
    , m_refusals(RefusalWindow)
{
    connect(&m_refusals, &RateLimitedLog::logLine, this, &SurfaceService::logLine);
    connect(&port, &MidiPort::attached, this, [this] { show(Everything); });
    // Touch flags are cleared on detach so that a fader held when the surface went away does not
    // keep its motor blocked after it returns.
    connect(&port, &MidiPort::detached, this, [this] { m_touched.fill(false); });
    connect(&port, &MidiPort::received, this, &SurfaceService::received);
    for (const auto &link : room.links()) {
        const UnitLink *unit = link.get();
        // The unit is compared with the bank's unit when the signal arrives, so changes on units
        // outside the current bank send nothing.
        const auto ifShown = [this, unit](int parts, int onlyStrip = 0) {
            if (unit == bankUnit())
                show(parts, onlyStrip);
        };
        connect(unit, &UnitLink::linkChanged, this, [ifShown] { ifShown(Everything); });
        connect(unit, &UnitLink::stateKnown, this, [ifShown] { ifShown(Everything); });
        // The display is rewritten as a whole, but only the motor of the changed channel moves:
        // index 0 is strip 1.
        connect(unit, &UnitLink::levelChanged, this, [ifShown](int index) {
            ifShown(Lcd);
            ifShown(Motors, index + 1);
        });
        connect(unit, &UnitLink::modeChanged, this, [ifShown] { ifShown(Leds); });
    }
}

UnitLink *SurfaceService::bankUnit() const
{
    const auto &links = m_room.links();
    // m_bank is kept at zero or above by changeBank, so only the upper bound needs checking; an
    // empty room gives null.
    return m_bank < static_cast<int>(links.size()) ? links[static_cast<std::size_t>(m_bank)].get() : nullptr;
}

void SurfaceService::received(const midi::Bytes &message)
{
    using midi::mackie::Input;
    const midi::mackie::SurfaceInput input = midi::mackie::surfaceInput(message);
    switch (input.input) {
    case Input::FaderMoved: faderMoved(input.strip, input.travel); break;
    case Input::FaderTouched: faderTouched(input.strip, input.pressed); break;
    case Input::ModeButton:
        // SELECT counts only on strips that carry a channel.
        if (input.pressed && input.strip <= protocol::Channels)
            toggleMode();
        break;
    case Input::BankLeft:
        if (input.pressed)
            changeBank(-1);
        break;
    case Input::BankRight:
        if (input.pressed)
            changeBank(1);
        break;
    case Input::Play:
    case Input::Rewind:
    case Input::Undo: {
        if (!input.pressed)
            break;
        // The room calls back later, so the QPointer lets the callback do nothing if the service
        // is gone by then.
        const auto done = [this, guard = QPointer<SurfaceService>(this)](const QString &action) {
            return [this, guard, action](const Room::Outcome &outcome) {
                if (guard)
                    cueDone(action, outcome.ok, outcome.text);
            };
        };
        if (input.input == Input::Play)
            m_room.cue(CueMove::Go, done(QStringLiteral("Play (next cue)")));
        else if (input.input == Input::Rewind)
            m_room.cue(CueMove::Back, done(QStringLiteral("Rewind (cue before)")));
        else
            m_room.undo(done(QStringLiteral("Undo")));
        break;
    }
    case Input::Other: break;
    }
}

void SurfaceService::faderMoved(int strip, int travel)
{
    UnitLink *unit = bankUnit();
    if (strip < 1 || strip > midi::mackie::Strips)
        return;
    // Because show() respects touch, this sends nothing while the fader is held; the release in
    // faderTouched then sends the motor back.
    if (!unit || strip > protocol::Channels) {
        // A strip with nothing under it stays at the bottom.
        show(Motors, strip);
        return;
    }
    // Strips are 1-based and channels are 0-based. An empty string from setLevel means the level
    // was accepted.
    const QString refusal = unit->setLevel(strip - 1, midi::positionOfTravel(travel));
    if (!refusal.isEmpty()) {
        refused(QStringLiteral("%1 %2").arg(unit->unit().name, QString::fromUtf8(protocol::channelName(strip).data())),
                refusal);
        // The motor goes back to the unit's level even under the hand: the level did not follow.
        show(Motors, strip, Touch::Overridden);
    }
}

void SurfaceService::faderTouched(int strip, bool touched)
{
    if (strip < 1 || strip > midi::mackie::Strips)
        return;
    // The array is indexed by strip number, so element 0 is never used.
    m_touched[static_cast<std::size_t>(strip)] = touched;
    if (!touched)
        show(Motors, strip);
}

void SurfaceService::toggleMode()
{
    UnitLink *unit = bankUnit();
    if (!unit)
        return;
    const std::optional<protocol::Mode> mode = unit->mode();
    // With the mode unknown or the link down, setMode is not called and the refusal text is
    // produced here.
    const QString refusal = !mode || !unit->isUp()
                                ? QStringLiteral("not connected")
                                : unit->setMode(*mode == protocol::Mode::Remote ? protocol::Mode::Local
                                                                                : protocol::Mode::Remote);
    if (!refusal.isEmpty()) {
        refused(QStringLiteral("%1 mode").arg(unit->unit().name), refusal);
        // Resending the LEDs puts the SELECT light back to the unit's confirmed mode.
        show(Leds);
    }
}

void SurfaceService::changeBank(int by)
{
    const int units = static_cast<int>(m_room.links().size());
    // The bank is clamped to the existing units. With 3 units, bank 2 plus 1 clamps to 2, so
    // nothing changes and nothing is redrawn; an empty room clamps to 0.
    const int bank = std::clamp(m_bank + by, 0, std::max(units - 1, 0));
    if (bank == m_bank)
        return;
    m_bank = bank;
    show(Everything);
}

void SurfaceService::cueDone(const QString &action, bool ok, const QString &text)
{
    if (!ok)
        emit logLine(QStringLiteral("MIDI: %1 from the surface: %2").arg(action, text));
}

void SurfaceService::show(int parts, int onlyStrip, Touch touch)
{
    // Nothing is sent while detached; attaching sends everything anyway.
    if (!m_port.isAttached())
        return;
    midi::mackie::UnitView view;
    if (const UnitLink *unit = bankUnit())
        view = viewOf(*unit);
    for (const midi::Bytes &message : midi::mackie::bankViewMessages(view)) {
        const std::optional<midi::ChannelMessage> channel = midi::channelMessage(message);
        // Pitch-bend messages are motors, with the strip being the MIDI channel plus one. Other
        // channel messages are LEDs. Messages that are not channel messages count as the display.
        int part = Lcd;
        if (channel && channel->kind == midi::MessageKind::PitchBend) {
            const int strip = channel->channel + 1;
            // A motor message is skipped if it is past the surface's strips, if it is not the one
            // strip asked for, or if its strip is touched, unless the touch is overridden.
            if (strip > mackie::Strips || (onlyStrip != 0 && strip != onlyStrip)
                || (touch == Touch::Respected && m_touched[static_cast<std::size_t>(strip)]))
                continue;
            part = Motors;
        } else if (channel) {
            part = Leds;
        }
        if (parts & part)
            m_port.send(message);
    }
}

void SurfaceService::refused(const QString &what, const QString &why)
{
    // `what` names the fader or mode that was refused. The full line and the two texts around a
    // count are handed to RateLimitedLog, which decides which to emit.
    m_refusals.note(what, QStringLiteral("MIDI: %1 from the surface refused: %2").arg(what, why),
                    QStringLiteral("MIDI: %1 more of ") + what + QStringLiteral(" from the surface refused"),
                    QStringLiteral(": ") + why);
}
