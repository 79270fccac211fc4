#pragma once

#include "link/protocol/commands.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The unit's side of the link: what a controller sends, read as the unit reads it. Anything that
// passes a controller's bytes on to a unit checks them here first, so that only well-formed
// commands and whole update frames ever reach it.
namespace protocol {

// "dump": the controller asks for the state dump.
struct StateRequest
{
};
// A line that is no command; the unit skips it without an answer.
struct MalformedCommand
{
    std::string problem;
};
using UnitCommand = std::variant<StateRequest, LevelSetting, Mode, MalformedCommand>;

// One command line, CR LF already taken off. Strict: "dump", "s=0", "s=1", or "m" with a
// channel digit 1 to 6, "=" and a position 0 to Off in plain decimal (no sign, no leading zero).
UnitCommand parseUnitCommand(std::string_view line);

// Cuts a controller's byte stream into command lines and update frames, whatever the chunk
// boundaries. Commands are lines ending in CR LF. An update starts, at the beginning of a line,
// with a 26-byte header frame (one that begins with "VEK", or 26 zero bytes, which a controller
// sends before any header line was imported); 26-byte record frames follow until a record of
// type 1 (end of file), or until the stream pauses (streamPaused()).
class ControllerInput
{
public:
    // A command line longer than this cannot be one; it is skipped instead of hoarded.
    static constexpr std::size_t MaxLineLength = 64;
    // The note of an update that ended with its end-of-file record, the one complete ending.
    static constexpr std::string_view EndOfFile = "end-of-file record";

    struct Piece
    {
        enum class Kind {
            CommandLine, // bytes: the line without CR LF
            UpdateFrame, // bytes: one whole frame, the header frame first
            UpdateEnded, // note: why
            Skipped,     // bytes: what was thrown away; note: why
        };
        Kind kind;
        std::string bytes;
        std::string note;
    };

    std::vector<Piece> feed(std::string_view bytes);
    // No byte has come for the unit's pause: an update in progress is over, a frame it began
    // is skipped.
    std::vector<Piece> streamPaused();
    // The connection has ended: as a pause, and a partial command line is skipped too.
    std::vector<Piece> connectionClosed();

    bool receivingUpdate() const { return m_stage != Stage::Commands; }
    // Bytes kept waiting for the rest of their line or frame; never more than a line's length.
    std::size_t kept() const { return m_buffer.size(); }

private:
    enum class Stage { Commands, Header, Records };

    bool takeCommandInput(std::vector<Piece> &pieces);
    bool takeFrame(std::vector<Piece> &pieces);
    void endUpdate(std::vector<Piece> &pieces, std::string why);

    Stage m_stage = Stage::Commands;
    std::string m_buffer;
    bool m_skippingLine = false; // a line too long for a command, until its CR LF
};

} // namespace protocol
