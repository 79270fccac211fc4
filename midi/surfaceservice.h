#pragma once

#include "access/ratelimitedlog.h"
#include "midi/format/channelmessage.h"
#include "midi/format/mackie.h"

#include <QObject>
#include <QString>

#include <array>

class MidiPort;
class Room;
class UnitLink;

// The room on a Mackie Control surface: a bank is one unit of the room (Bank Left and Right page
// through the units in show order), strips 1 to 6 its channels. A fader moves its channel's level
// through the fader law; SELECT switches the unit between Remote and Local; Play, Rewind and Undo
// are the room's next cue, cue before and undo. The surface shows what the unit confirmed: every
// confirmed change moves the motor (unless the hand is on that fader: its motor waits for the
// release, then goes to the unit's level) and rewrites the display, and a move that is refused
// sends the motor back to the unit's level. On attach, the whole bank is sent.
class SurfaceService : public QObject
{
    Q_OBJECT

public:
    SurfaceService(Room &room, MidiPort &port, QObject *parent = nullptr);

    int bank() const { return m_bank; }

signals:
    void logLine(const QString &line);

private:
    // Which of the bank view's messages to send.
    enum Part { Lcd = 1, Motors = 2, Leds = 4, Everything = Lcd | Motors | Leds };

    void received(const midi::Bytes &message);
    void faderMoved(int strip, int travel);
    void faderTouched(int strip, bool touched);
    void toggleMode();
    void changeBank(int by);
    void cueDone(const QString &action, bool ok, const QString &text);
    // The bank's unit; none in an empty room.
    UnitLink *bankUnit() const;
    // Whether a touched strip's motor is left alone (always, but for a move that was refused).
    enum class Touch { Respected, Overridden };
    // The parts of the bank view; with `onlyStrip`, the motor of that strip alone.
    void show(int parts, int onlyStrip = 0, Touch touch = Touch::Respected);
    void refused(const QString &what, const QString &why);

    Room &m_room;
    MidiPort &m_port;
    int m_bank = 0;
    std::array<bool, midi::mackie::Strips + 1> m_touched{}; // by strip 1..8
    // A fader moved in Local is refused at every step of its travel: one line each few seconds.
    RateLimitedLog m_refusals;
};
