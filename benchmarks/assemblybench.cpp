// Receive assembly: every chunk the socket delivers goes through it, beside one plain pass
// over the same chunks.
#include "benchmarks/replystream.h"
#include "link/protocol/replyassembly.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int Replies = 100000;

void assembly(benchmark::State &state)
{
    const std::vector<std::string> chunks = replystream::chunks(Replies);
    int recognised = 0;
    for (auto _ : state) {
        // As the data-arrival handler keeps it: the receive buffer between chunks.
        std::string rxBuffer;
        for (const std::string &chunk : chunks) {
            protocol::Assembly assembled = protocol::assembleReply(rxBuffer, chunk);
            recognised += assembled.reply.index() != 0;
            rxBuffer = std::move(assembled.buffer);
        }
        benchmark::DoNotOptimize(recognised);
    }
}

void assemblyReference(benchmark::State &state)
{
    const std::vector<std::string> chunks = replystream::chunks(Replies);
    for (auto _ : state) {
        unsigned sum = 0;
        for (const std::string &chunk : chunks) {
            for (char byte : chunk)
                sum += static_cast<unsigned char>(byte);
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(assembly)->Unit(benchmark::kMicrosecond);
BENCHMARK(assemblyReference)->Unit(benchmark::kMicrosecond);
