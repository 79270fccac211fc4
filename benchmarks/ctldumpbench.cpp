// klv640ctl dump of one unit, a whole process from exec to exit, beside a minimal POSIX client
// doing the same exchange as a process of its own: "dump" CR LF, then the 11-byte reply. Each
// against its own simulated unit at its usual pace.
#include "benchmarks/simunitprocess.h"
#include "benchmarks/timedchildruns.h"

#include <functional>

namespace {

using ArgumentsFor = std::function<std::vector<std::string>(const std::string &unitAddress)>;

void dumpFrom(benchmark::State &state, const QString &address, const char *program, const ArgumentsFor &arguments)
{
    SimUnitProcess unit(address);
    if (!unit.start({})) {
        state.SkipWithError("no simulated unit");
        return;
    }
    timeChildRuns(state, program, arguments(unit.address()));
}

void ctlDump(benchmark::State &state)
{
    dumpFrom(state, QStringLiteral("127.0.0.254"), KLV_CTL_PROGRAM,
             [](const std::string &unit) { return std::vector<std::string>{"-H", unit, "dump"}; });
}

void ctlDumpPosixClient(benchmark::State &state)
{
    dumpFrom(state, QStringLiteral("127.0.0.255"), KLV_DUMP_CLIENT_PROGRAM,
             [](const std::string &unit) { return std::vector<std::string>{unit}; });
}

} // namespace

BENCHMARK(ctlDump)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ctlDumpPosixClient)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
