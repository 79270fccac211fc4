/*
 * Splits the controller's byte stream into command lines and update-file frames, and parses
 * command lines. feed appends each chunk to one buffer and runs the stage machine until a step
 * makes no progress. In the command stage it looks for a header at each line start and otherwise
 * takes CR LF lines; in the header and record stages it takes whole frames. Bytes that cannot
 * complete yet stay buffered for the next chunk, and streamPaused and connectionClosed flush what
 * an update left behind.
 */
#include "link/protocol/controllerinput.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"
#include "update/format/frames.h"

#include <algorithm>
#include <utility>

namespace protocol {

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HeaderMark = "VEK";
constexpr std::size_t RecordTypeIndex = 3;
constexpr char EndOfFileRecordType = 1;

enum class HeaderStart { No, Maybe, Yes };

// Whether the bytes, at the start of a line, begin a header frame.
HeaderStart headerStart(std::string_view bytes)
{
    // "VEK" at the line start is a header. A shorter buffer that could still grow into it is
    // Maybe, so the bytes wait for the rest.
    if (bytes.substr(0, HeaderMark.size()) == HeaderMark)
        return HeaderStart::Yes;
    if (bytes.size() < HeaderMark.size() && HeaderMark.substr(0, bytes.size()) == bytes)
        return HeaderStart::Maybe;
    // A line starting with NUL is a header only when a full frame's worth of bytes are all zero.
    // Any nonzero byte among them rules it out, and fewer bytes that are all zero wait.
    if (!bytes.empty() && bytes.front() == '\0') {
        const std::string_view seen = bytes.substr(0, updatefile::FrameLength);
        if (seen.find_first_not_of('\0') != std::string_view::npos)
            return HeaderStart::No;
        return seen.size() == updatefile::FrameLength ? HeaderStart::Yes : HeaderStart::Maybe;
    }
    return HeaderStart::No;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

UnitCommand parseUnitCommand(std::string_view line)
{
    if (line == "dump")
        return StateRequest{};
    if (line == "s=0")
        return Mode::Local;
    if (line == "s=1")
        return Mode::Remote;
    if (line.empty() || line.front() != 'm')
        return MalformedCommand{"unknown command"};
    const std::string_view number = line.size() > 3 ? line.substr(3) : std::string_view{};
    // Accepts exactly one digit for the channel and a position without leading zeros: "m3=7"
    // becomes LevelSetting{2, 7}, while "m3=07" and "m10=5" are malformed.
    const bool levelForm = line.size() >= 4 && isDigit(line[1]) && line[2] == '=' && !number.empty() &&
                           std::all_of(number.begin(), number.end(), isDigit) &&
                           (number.size() == 1 || number.front() != '0');
    if (!levelForm)
        return MalformedCommand{"not a level command of the form m<channel>=<position>"};
    const int channel = line[1] - '0';
    if (channel < 1 || channel > Channels)
        return MalformedCommand{"channel out of range"};
    // Length is checked first, so a long digit string is refused before stoi could overflow.
    if (number.size() > 2 || std::stoi(std::string(number)) > OffPosition)
        return MalformedCommand{"position out of range"};
    return LevelSetting{channel - 1, std::stoi(std::string(number))};
}

std::vector<ControllerInput::Piece> ControllerInput::feed(std::string_view bytes)
{
    m_buffer.append(bytes);
    std::vector<Piece> pieces;
    while (!m_buffer.empty()) {
        const bool progressed = m_stage == Stage::Commands ? takeCommandInput(pieces) : takeFrame(pieces);
        if (!progressed)
            break;
    }
    return pieces;
}

std::vector<ControllerInput::Piece> ControllerInput::streamPaused()
{
    std::vector<Piece> pieces;
    if (receivingUpdate())
        endUpdate(pieces, "stream paused");
    return pieces;
}

std::vector<ControllerInput::Piece> ControllerInput::connectionClosed()
{
    std::vector<Piece> pieces;
    if (receivingUpdate()) {
        endUpdate(pieces, "connection closed");
    } else if (m_skippingLine = false; !m_buffer.empty()) {
        pieces.push_back({Piece::Kind::Skipped, std::exchange(m_buffer, {}), "line without CR LF at connection end"});
    }
    return pieces;
}

bool ControllerInput::takeCommandInput(std::vector<Piece> &pieces)
{
    // Only at the start of a line.
    switch (m_skippingLine ? HeaderStart::No : headerStart(m_buffer)) {
    case HeaderStart::Yes:
        m_stage = Stage::Header;
        return true;
    case HeaderStart::Maybe:
        return false;
    case HeaderStart::No:
        break;
    }
    const std::size_t end = m_buffer.find(LineEnd);
    if (end == std::string::npos) {
        if (m_buffer.size() <= MaxLineLength && !m_skippingLine)
            return false;
        // Too long for a command: skipped to its end, whatever the chunks. A trailing CR stays,
        // as its LF may be on the way.
        const std::size_t keep = m_buffer.back() == '\r' ? 1 : 0;
        if (m_buffer.size() == keep)
            return false;
        pieces.push_back({Piece::Kind::Skipped, m_buffer.substr(0, m_buffer.size() - keep), "line longer than 64 bytes"});
        m_buffer.erase(0, m_buffer.size() - keep);
        // Flags the rest of the line to be reported as skipped too, once its CR LF arrives.
        m_skippingLine = true;
        return true;
    }
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + LineEnd.size());
    if (std::exchange(m_skippingLine, false) || line.size() > MaxLineLength)
        pieces.push_back({Piece::Kind::Skipped, line + std::string(LineEnd), "line longer than 64 bytes"});
    else
        pieces.push_back({Piece::Kind::CommandLine, std::move(line), {}});
    return true;
}

bool ControllerInput::takeFrame(std::vector<Piece> &pieces)
{
    if (m_buffer.size() < updatefile::FrameLength)
        return false;
    std::string frame = m_buffer.substr(0, updatefile::FrameLength);
    m_buffer.erase(0, updatefile::FrameLength);
    // Only a record frame can end the update; the header frame's type byte is not checked. Any
    // frame moves the stage to Records.
    const bool endOfFile = m_stage == Stage::Records && frame[RecordTypeIndex] == EndOfFileRecordType;
    m_stage = Stage::Records;
    pieces.push_back({Piece::Kind::UpdateFrame, std::move(frame), {}});
    if (endOfFile) {
        pieces.push_back({Piece::Kind::UpdateEnded, {}, std::string(EndOfFile)});
        m_stage = Stage::Commands;
    }
    return true;
}

void ControllerInput::endUpdate(std::vector<Piece> &pieces, std::string why)
{
    // A partial frame left by the pause or close is reported as skipped before the update ends.
    if (!m_buffer.empty())
        pieces.push_back({Piece::Kind::Skipped, std::exchange(m_buffer, {}), "incomplete frame"});
    pieces.push_back({Piece::Kind::UpdateEnded, {}, std::move(why)});
    m_stage = Stage::Commands;
}

} // namespace protocol
