// A venue: klv640ctl sending a maximal update to 16 slow units at once, each a simulated unit
// of its own on its own address, timed as a whole process from exec to exit. Reference: the
// same send to one such unit. klv640ctl succeeds only once every unit's host has acknowledged
// every byte, and each unit must then have logged the whole update. Seconds per repetition at
// the unit's pace, so three repetitions.
#include "benchmarks/maximalupdateondisk.h"
#include "benchmarks/simunitprocess.h"
#include "benchmarks/slowunit.h"
#include "benchmarks/timedchildruns.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Repetitions = 3;
constexpr int VenueUnits = 16;
// Room for the unit to log an update that klv640ctl has seen acknowledged.
constexpr int LogLimitMs = 5000;

void sendToSlowUnits(benchmark::State &state, int firstAddress, int unitCount)
{
    MaximalUpdateOnDisk file{maximalupdate::LastRecord::EndOfFile};
    std::vector<std::unique_ptr<SimUnitProcess>> units;
    std::vector<std::string> arguments;
    bool ready = file.isWritten();
    for (int i = 0; ready && i < unitCount; ++i) {
        units.push_back(std::make_unique<SimUnitProcess>(QStringLiteral("127.0.0.%1").arg(firstAddress + i)));
        ready = units.back()->start(slowunit::switches());
        arguments.insert(arguments.end(), {"-H", units.back()->address()});
    }
    if (!ready) {
        state.SkipWithError("no maximal file or no simulated units");
        return;
    }
    arguments.insert(arguments.end(), {"--jobs", std::to_string(unitCount), "send", file.path().toStdString()});
    int sent = 0;
    timeChildRuns(state, KLV_CTL_PROGRAM, arguments, [&units, &sent]() -> const char * {
        ++sent;
        const auto received = [sent](const std::unique_ptr<SimUnitProcess> &unit) {
            return unit->waitForUpdates(sent, LogLimitMs) && slowunit::arrivedWhole(*unit);
        };
        return std::all_of(units.begin(), units.end(), received) ? nullptr : "a unit did not receive the whole update";
    });
}

void ctlSendVenue(benchmark::State &state) { sendToSlowUnits(state, 237, VenueUnits); }

void ctlSendOneUnit(benchmark::State &state) { sendToSlowUnits(state, 253, 1); }

} // namespace

BENCHMARK(ctlSendVenue)->UseManualTime()->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(ctlSendOneUnit)->UseManualTime()->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond);
