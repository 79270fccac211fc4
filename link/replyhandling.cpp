/*
 * Turns the unit's received chunks into replies and applies them to the link's state. Each chunk
 * is read either by the window's reply table or as a byte stream, by the Reading chosen at
 * construction, and the unfinished start of a reply is carried between chunks in the controller
 * state's receive buffer. Every reply found is shown on the reply display and passed to the
 * confirmed state. An acknowledgement also tells the controller state it was taken,
 * acknowledgements and state dumps stop Timer1, and a state dump also moves the shown faders and
 * the pending moves.
 */
#include "link/replyhandling.h"

#include "link/confirmedstate.h"
#include "link/controllerstate.h"
#include "link/pendingmoves.h"
#include "link/protocol/streamreplies.h"
#include "link/shownstate.h"

#include <QByteArray>
#include <QTimer>

namespace {

// Enough of what fit no reply to recognise it.
constexpr qsizetype UnrecognisedKept = 32;

// What the reply display shows of a reply read from the stream, as the window shows it.
std::string shownOf(const protocol::Reply &reply)
{
    if (std::holds_alternative<protocol::Acknowledgement>(reply))
        return "X";
    if (const auto *report = std::get_if<protocol::ModeReport>(&reply))
        return protocol::modeReportReply(report->mode);
    std::string shown;
    if (const auto *dump = std::get_if<protocol::StateDump>(&reply)) {
        // Seven characters like the window's display, but rebuilt from the decoded dump: an
        // unknown position shows '?' and the mode is always '0' or '1'.
        for (const std::optional<int> &position : dump->positions)
            shown += position ? static_cast<char>('0' + *position) : '?';
        shown += dump->mode == protocol::Mode::Remote ? '1' : '0';
    }
    return shown;
}

} // namespace

ReplyHandling::ReplyHandling(QTimer &Timer1, ShownState &shown, ConfirmedState &confirmed, ControllerState &state,
                             PendingMoves &pendingMoves, Reading reading)
    : m_Timer1(Timer1)
    , m_shown(shown)
    , m_confirmed(confirmed)
    , m_state(state)
    , m_pendingMoves(pendingMoves)
    , m_reading(reading)
{
}

std::vector<protocol::Reply> ReplyHandling::sockMain_DataArrival(const QByteArray &chunk)
{
    return m_reading == Reading::WindowTable ? readWindowTable(chunk) : readByteStream(chunk);
}

std::vector<protocol::Reply> ReplyHandling::readWindowTable(const QByteArray &chunk)
{
    // The window table yields at most one reply per chunk, so the returned list has zero or one
    // entries.
    protocol::Assembly assembly = protocol::assembleReply(m_state.rxBuffer(), chunk.toStdString());
    std::vector<protocol::Reply> applied;
    if (!std::holds_alternative<std::monostate>(assembly.reply)) {
        apply(assembly.reply, assembly.shown);
        applied.push_back(std::move(assembly.reply));
    }
    m_state.keepRxBuffer(std::move(assembly.buffer));
    return applied;
}

std::vector<protocol::Reply> ReplyHandling::readByteStream(const QByteArray &chunk)
{
    // The stream reader may complete several replies in one chunk; they are applied in arrival
    // order after the kept start is stored.
    protocol::StreamReplies read =
        protocol::streamReplies(m_state.rxBuffer(), std::string_view(chunk.constData(), std::size_t(chunk.size())));
    m_state.keepRxBuffer(std::move(read.kept));
    if (!read.skipped.empty())
        noteUnrecognised(QByteArray::fromStdString(read.skipped));
    for (const protocol::Reply &reply : read.replies)
        apply(reply, shownOf(reply));
    return std::move(read.replies);
}

void ReplyHandling::noteUnrecognised(const QByteArray &bytes)
{
    // Keeps only the latest 32 unrecognised bytes across calls: 30 held plus 5 new make 35, which
    // is cut to the last 32.
    m_unrecognised = (m_unrecognised + bytes.right(UnrecognisedKept)).right(UnrecognisedKept);
}

void ReplyHandling::apply(const protocol::Reply &reply, const std::string &shown)
{
    // Latin-1 maps each byte to one character, so the display shows exactly the reply's bytes.
    const QString text = QString::fromLatin1(QByteArray::fromStdString(shown));
    if (std::holds_alternative<protocol::Acknowledgement>(reply)) {
        m_Timer1.stop();
        // An "X" with no command outstanding confirms nothing.
        const std::optional<protocol::Setting> taken = m_state.awaited();
        // taken is read before acknowledged() is called, so it holds the command that was
        // outstanding when the X arrived.
        m_state.acknowledged();
        m_shown.showReply(text);
        if (taken)
            m_confirmed.acknowledged(*taken);
    } else if (const auto *report = std::get_if<protocol::ModeReport>(&reply)) {
        m_shown.showMode(report->mode);
        m_shown.showReply(text);
        m_confirmed.modeReported(report->mode);
    } else if (const auto *dump = std::get_if<protocol::StateDump>(&reply)) {
        // Stops the watchdog but releases nothing: only "X" answers a command.
        m_shown.showReply(text);
        m_Timer1.stop();
        ApplyStateDump(*dump);
        m_confirmed.stateDumped(*dump);
    }
}

void ReplyHandling::ApplyStateDump(const protocol::StateDump &dump)
{
    // Nothing is sent while updating, so the positions set here never go back to the unit.
    const ControllerState::ApplyingStateDump applying(m_state);
    for (std::size_t index = 0; index < dump.positions.size(); ++index) {
        // A position the dump did not give is skipped, so that fader is left as it is.
        if (const auto position = dump.positions[index]) {
            m_shown.showLevel(static_cast<int>(index), *position);
            m_pendingMoves.stateDumpSet(static_cast<int>(index), *position);
        }
    }
    m_shown.showMode(dump.mode);
}
