#pragma once

#include "access/ratelimitedlog.h"
#include "midi/format/midimap.h"
#include "midi/format/pickup.h"

#include <QObject>
#include <QString>

#include <vector>

class MidiPort;
class Room;
class UnitLink;

// The room on plain MIDI controllers, as the show file's "midi" section maps them: a level
// control moves its channel through the fader law once it has picked the unit's level up (soft
// takeover: a control that sits elsewhere does not make the level jump); a button switches its
// unit between Remote and Local, recalls its scene, or is the room's GO, Back or Undo.
class ControllerService : public QObject
{
    Q_OBJECT

public:
    ControllerService(Room &room, MidiPort &port, midi::MidiMap map, QObject *parent = nullptr);

signals:
    void logLine(const QString &line);

private:
    // A control of the map and what it works.
    struct Bound
    {
        UnitLink *unit = nullptr; // level and mode
        midi::Pickup pickup;      // level
        bool pressed = false;     // a button: acts when pressed, once until released
    };

    void received(const midi::Bytes &message);
    void level(const midi::MidiControl &control, Bound &bound, int position);
    void button(const midi::MidiControl &control, Bound &bound);
    void refused(const QString &what, const QString &why);

    Room &m_room;
    midi::MidiMap m_map;
    std::vector<Bound> m_bound; // by control
    RateLimitedLog m_refusals;
};
