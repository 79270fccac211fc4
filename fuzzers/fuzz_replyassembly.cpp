// Both ways of reading replies fed a sequence of chunks, as a unit could send them: the window's
// table and the byte stream's rules. Chunks are cut from the input at a backslash followed by any
// other byte ("\\" stands for one backslash), so the seeds read as one chunk per line.
#include "check.h"
#include "replyoracle.h"

#include "link/protocol/replyassembly.h"
#include "link/protocol/streamreplies.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <variant>
#include <vector>

namespace {

replyoracle::Kind kindOf(const protocol::Reply &reply)
{
    if (std::holds_alternative<protocol::Acknowledgement>(reply))
        return replyoracle::Kind::Acknowledgement;
    if (std::holds_alternative<protocol::ModeReport>(reply))
        return replyoracle::Kind::ModeReport;
    if (std::holds_alternative<protocol::StateDump>(reply))
        return replyoracle::Kind::StateDump;
    return replyoracle::Kind::None;
}

// Holds a reply against the oracle's, kind and content.
bool sameReply(const protocol::Reply &reply, const replyoracle::Expected &expected)
{
    if (kindOf(reply) != expected.kind)
        return false;
    if (const auto *report = std::get_if<protocol::ModeReport>(&reply))
        return (report->mode == protocol::Mode::Remote) == expected.remote;
    if (const auto *dump = std::get_if<protocol::StateDump>(&reply))
        return (dump->mode == protocol::Mode::Remote) == expected.remote && dump->positions == expected.positions;
    return true;
}

std::size_t lengthOf(const protocol::Reply &reply)
{
    if (std::holds_alternative<protocol::ModeReport>(reply))
        return 3;
    if (std::holds_alternative<protocol::StateDump>(reply))
        return protocol::DumpLength;
    return 1;
}

// Between arrivals the window's buffer holds nothing, a partial mode report or a partial state dump.
bool isPartialReply(const std::string &buffer)
{
    if (buffer.empty())
        return true;
    if (buffer[0] == 's')
        return buffer.size() <= 2;
    if (buffer[0] == 'd')
        return buffer.size() <= 10;
    return false;
}

// The same for the stream, whose partial mode report is always on its way to "s=0" or "s=1".
bool isStartOfReply(const std::string &kept)
{
    return kept.empty() || kept == "s" || kept == "s=" || (kept[0] == 'd' && kept.size() <= 10);
}

void checkWindowTable(const std::string &buffer, const std::string &chunk, protocol::Assembly &assembly)
{
    const replyoracle::Expected expected = replyoracle::assemble(buffer, chunk);
    assembly = protocol::assembleReply(buffer, chunk);

    FUZZ_CHECK(assembly.row >= 1 && assembly.row <= 11);
    FUZZ_CHECK(assembly.row == expected.row);
    FUZZ_CHECK(sameReply(assembly.reply, expected));
    FUZZ_CHECK(assembly.shown == expected.shown);
    FUZZ_CHECK(assembly.buffer == expected.buffer);
    FUZZ_CHECK(isPartialReply(assembly.buffer));
    if (const auto *dump = std::get_if<protocol::StateDump>(&assembly.reply)) {
        FUZZ_CHECK(assembly.shown.size() == 7);
        for (const std::optional<int> &position : dump->positions)
            FUZZ_CHECK(!position || (*position >= 0 && *position <= 52));
    }
}

// The stream read so far, chunk by chunk, beside the oracle's one scan of the same bytes.
struct StreamSoFar
{
    std::string received;
    std::string kept;
    std::vector<protocol::Reply> replies;
    std::string skipped;
};

void checkStream(StreamSoFar &stream, const std::string &chunk)
{
    const protocol::StreamReplies read = protocol::streamReplies(stream.kept, chunk);

    // Every byte ends up in exactly one place: a reply, the skipped bytes or the kept start.
    std::size_t accounted = read.skipped.size() + read.kept.size();
    for (const protocol::Reply &reply : read.replies) {
        FUZZ_CHECK(!std::holds_alternative<std::monostate>(reply));
        accounted += lengthOf(reply);
    }
    FUZZ_CHECK(accounted == stream.kept.size() + chunk.size());
    FUZZ_CHECK(isStartOfReply(read.kept));

    stream.received += chunk;
    stream.kept = read.kept;
    stream.replies.insert(stream.replies.end(), read.replies.begin(), read.replies.end());
    stream.skipped += read.skipped;

    // Whatever the chunk boundaries, the same as reading every byte so far at once.
    const replyoracle::Stream expected = replyoracle::scan(stream.received);
    FUZZ_CHECK(stream.replies.size() == expected.replies.size());
    for (std::size_t i = 0; i < stream.replies.size(); ++i)
        FUZZ_CHECK(sameReply(stream.replies[i], expected.replies[i]));
    FUZZ_CHECK(stream.kept == expected.kept);
    FUZZ_CHECK(stream.skipped == expected.skipped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string buffer;
    StreamSoFar stream;
    while (input.remaining_bytes() > 0) {
        const std::string chunk = input.ConsumeRandomLengthString();
        protocol::Assembly assembly;
        checkWindowTable(buffer, chunk, assembly);
        buffer = assembly.buffer;
        checkStream(stream, chunk);
    }
    return 0;
}
