#pragma once

#include "link/protocol/replyassembly.h"

#include <QByteArray>

#include <vector>

class ConfirmedState;
class ControllerState;
class PendingMoves;
class QTimer;
class ShownState;

// Takes what the unit sends, assembles its replies and applies them: an acknowledgement
// releases the outstanding command, a mode report shows the mode, a state dump sets the
// levels and the mode. Each also confirms what it tells: an acknowledgement the value its
// command carried, a report or a dump what it reports.
class ReplyHandling
{
public:
    // How replies are cut out of what arrives.
    enum class Reading {
        // The window's reply table: an acknowledgement only as a chunk of its own, and a
        // partial reply kept only while it can still become one.
        WindowTable,
        // From the byte stream, whatever the chunk boundaries: for the programs beside the window.
        ByteStream,
    };

    ReplyHandling(QTimer &Timer1, ShownState &shown, ConfirmedState &confirmed, ControllerState &state,
                  PendingMoves &pendingMoves, Reading reading);

    // Takes one chunk as the socket delivered it; returns the replies it completed, as applied.
    std::vector<protocol::Reply> sockMain_DataArrival(const QByteArray &chunk);
    void ApplyStateDump(const protocol::StateDump &dump);

    // Read from the byte stream: the last bytes from the unit that began no reply, to tell what
    // it said instead; at most a few dozen.
    QByteArray unrecognised() const { return m_unrecognised; }
    void forgetUnrecognised() { m_unrecognised.clear(); }

private:
    std::vector<protocol::Reply> readWindowTable(const QByteArray &chunk);
    std::vector<protocol::Reply> readByteStream(const QByteArray &chunk);
    void apply(const protocol::Reply &reply, const std::string &shown);
    void noteUnrecognised(const QByteArray &bytes);

    QTimer &m_Timer1;
    ShownState &m_shown;
    ConfirmedState &m_confirmed;
    ControllerState &m_state;
    PendingMoves &m_pendingMoves;
    Reading m_reading;
    QByteArray m_unrecognised;
};
