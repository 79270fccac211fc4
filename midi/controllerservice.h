#pragma once

#include "access/ratelimitedlog.h"
#include "midi/format/midimap.h"
#include "midi/format/pickup.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MidiPort;
class Room;
class UnitLink;

// The room on plain MIDI controllers, as the show file's "midi" section maps them: a level
// control moves its channel through the fader law once it has picked the unit's level up (soft
// takeover: a control that sits elsewhere does not make the level jump); a button switches its
// unit between Remote and Local, recalls its scene, or is the room's GO, Back or Undo.
// Learning, the next control that moves and can work the target is bound to it: written into
// the show file's section (in place of a control on the same message) and worked at once.
class ControllerService : public QObject
{
    Q_OBJECT

public:
    // A learn not answered by a move within this time ends.
    static constexpr std::chrono::seconds LearnWait{30};
    // The control bound, or why none was.
    using LearnDone = std::function<void(const std::optional<midi::MidiControl> &learned, const QString &why)>;

    // showPath: the show file the map was read from, where a learned control is saved.
    ControllerService(Room &room, MidiPort &port, midi::MidiMap map, const QString &showPath, QObject *parent = nullptr);

    // Waits for a control for the target (its unit by show name); a learn waiting before is
    // told it was replaced. `done` is called once, later.
    void learn(const midi::MidiControl &target, LearnDone done);

signals:
    void logLine(const QString &line);

private:
    // A control of the map and what it works.
    struct Bound
    {
        UnitLink *unit = nullptr; // level and mode
        midi::Pickup pickup;      // level
        bool pressed = false;     // a button: acts when pressed, once until released
        QObject reports;          // the unit's reports to the pickup, gone with the control
    };
    struct Learning
    {
        midi::MidiControl target;
        LearnDone done;
    };

    void bind(std::size_t index);
    // Saves the control, works it, and ends the learn with it, or with why it was not saved.
    void learned(const midi::MidiControl &control);
    void endLearning(const std::optional<midi::MidiControl> &learned, const QString &why);
    void received(const midi::Bytes &message);
    void level(const midi::MidiControl &control, Bound &bound, int position);
    void button(const midi::MidiControl &control, Bound &bound);
    void refused(const QString &what, const QString &why);

    Room &m_room;
    midi::MidiMap m_map;
    std::vector<std::unique_ptr<Bound>> m_bound; // by control
    RateLimitedLog m_refusals;
    QString m_showPath;
    std::optional<Learning> m_learning;
    QTimer m_learnTimer;
};
