// The receive assembly fed a sequence of chunks, as a unit could send them. Chunks are cut
// from the input at a backslash followed by any other byte ("\\" stands for one backslash),
// so the seeds read as one chunk per line.
#include "check.h"
#include "replyoracle.h"

#include "link/protocol/replyassembly.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <variant>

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

// Between arrivals the buffer holds nothing, a partial mode report or a partial state dump.
bool isPartialReply(const std::string &buffer)
{
    if (buffer.empty())
        return true;
    if (buffer[0] == 's')
        return buffer.size() <= 2;
    if (buffer[0] == 'd')
        return buffer.size() <= 7;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string buffer;
    while (input.remaining_bytes() > 0) {
        const std::string chunk = input.ConsumeRandomLengthString();
        const replyoracle::Expected expected = replyoracle::assemble(buffer, chunk);
        const protocol::Assembly assembly = protocol::assembleReply(buffer, chunk);

        FUZZ_CHECK(assembly.row >= 1 && assembly.row <= 11);
        FUZZ_CHECK(assembly.row == expected.row);
        FUZZ_CHECK(kindOf(assembly.reply) == expected.kind);
        FUZZ_CHECK(assembly.shown == expected.shown);
        FUZZ_CHECK(assembly.buffer == expected.buffer);
        FUZZ_CHECK(isPartialReply(assembly.buffer));
        if (const auto *report = std::get_if<protocol::ModeReport>(&assembly.reply))
            FUZZ_CHECK((report->mode == protocol::Mode::Remote) == expected.remote);
        if (const auto *dump = std::get_if<protocol::StateDump>(&assembly.reply)) {
            FUZZ_CHECK(assembly.shown.size() == 7);
            FUZZ_CHECK((dump->mode == protocol::Mode::Remote) == expected.remote);
            FUZZ_CHECK(dump->positions == expected.positions);
            for (const std::optional<int> &position : dump->positions)
                FUZZ_CHECK(!position || (*position >= 0 && *position <= 52));
        }
        buffer = assembly.buffer;
    }
    return 0;
}
