/*
 * Turns per-benchmark medians into the figures of a fixed table, each figure a program median with
 * an optional reference median, a ratio and a goal. The constructor looks up each row of the
 * static table in the medians map, and resultFor decides whether the row was run and measured.
 * print and toJson render the same results as aligned text or as JSON. allHold and anyFailed sum
 * them up for the caller. Goal handles both the pass test and its own text, and uses format for
 * amounts that are not times.
 */
#include "benchmarks/figuretable.h"

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <optional>

const std::vector<FigureTable::Row> &FigureTable::rows()
{
    // Built once on first use and never changed afterwards, so each Result can keep a plain
    // pointer to its row. The order of the rows is the order of the printed table. Rows whose
    // label starts with two spaces are the breakdown lines under the comment about where the time
    // goes. Several rows name the same benchmark as both program and reference and tell the two
    // sides apart by their counter names.
    static const std::vector<Row> table = {
        {"Import of a maximal update file, disk to record table", "import", "importReference", Quantity::Time, "",
         ratioAtMost(1.5)},
        {"Framing of a full record table into 8193 frames", "framing", "framingReference", Quantity::Time, "",
         ratioAtMost(3)},
        {"Receive assembly, chunks of 1 to 11 bytes", "assembly", "assemblyReference", Quantity::Time, "",
         ratioAtMost(3)},
        {"Transfer, click until the peer has all 213 018 bytes", "transfer", "transferReference", Quantity::Time, "",
         ratioAtMost(2)},
        {"Command round trip, median", "roundTrip", "roundTripReference", Quantity::Microseconds, "p50_us", noGoal()},
        {"Command round trip, 99th percentile", "roundTrip", "roundTripReference", Quantity::Microseconds, "p99_us",
         noGoal()},
        {"Start-up to first paint and exit, time", "startup", "startupReference", Quantity::Time, "",
         ratioAtMost(1.2)},
        {"Start-up to first paint and exit, peak memory", "startup", "startupReference", Quantity::MiB, "peak_MiB",
         ratioAtMost(1.2)},
        // Against a unit that takes 64 KiB a second: the reference is the unit's own pace.
        {"Update to a slow unit, click until it has every byte", "slowUnitUpdate", "slowUnitUpdateIdeal",
         Quantity::Time, "", ratioAtMost(1.05)},
        {"Window 1 ms timer delay during that update, median", "slowUnitUpdate", "windowTimerIdle",
         Quantity::Microseconds, "delay_p50_us", ratioAtMost(2)},
        {"Window 1 ms timer delay during that update, 99th pct", "slowUnitUpdate", "windowTimerIdle",
         Quantity::Microseconds, "delay_p99_us", atMost(16000)},
        {"Peak memory during that update, beside idle", "slowUnitUpdate", "slowUnitUpdate", Quantity::MiB,
         "peak_MiB", atMostAboveReference(2), "idle_MiB"},
        {"Fast drag, level commands sent, beside one per trip", "fastDrag", "fastDragIdeal", Quantity::Count,
         "commands", ratioAtLeast(0.9)},
        {"Input to wire, fader key press until the peer has it", "inputToWire", "inputToWireReference",
         Quantity::Microseconds, "p50_us", ratioAtMost(2)},
        // klv640ctl, each run a whole process from exec to exit.
        {"klv640ctl send to 16 slow units at once, beside one", "ctlSendVenue", "ctlSendOneUnit", Quantity::Time, "",
         ratioAtMost(1.3)},
        {"klv640ctl check, maximal file, beside objcopy", "ctlCheck", "ctlCheckObjcopy", Quantity::Time, "",
         ratioAtMost(1.0)},
        {"klv640ctl check, maximal file, beside a minimal reader", "ctlCheck", "ctlCheckMinimalReader",
         Quantity::Time, "", ratioAtMost(1.5)},
        {"klv640ctl dump of one unit, beside a POSIX client", "ctlDump", "ctlDumpPosixClient", Quantity::Time, "",
         ratioAtMost(2)},
        // Scene recalls through the units' sessions, against units that take their time.
        {"Recall without fade, 16 slow units at once, beside one", "recallRoomNoFade", "recallOneUnitNoFade",
         Quantity::Time, "", ratioAtMost(1.2)},
        {"Fade of 2 s, end off its set time, beside one ack", "fadeEnd", "fadeEnd", Quantity::Microseconds, "off_us",
         ratioAtMost(1), "ack_us"},
        {"Fade, level commands a second, beside one per ack", "fadeRate", "fadeRate", Quantity::Count, "per_s",
         ratioAtLeast(0.9), "bound_per_s"},
        // klv640d as a process, with its default settings.
        {"OSC level message until the unit has it, median", "oscToUnit", "oscToUnitRelay", Quantity::Microseconds,
         "p50_us", ratioAtMost(2)},
        {"OSC level message until the unit has it, 99th pct", "oscToUnit", "oscToUnitRelay", Quantity::Microseconds,
         "p99_us", ratioAtMost(2)},
        {"Feedback of one change to 8 subscribers, beside 1", "feedbackToEight", "feedbackToOne",
         Quantity::Microseconds, "p50_us", ratioAtMost(1.5)},
        {"klv640d resident memory, 64 units beside one", "serviceMemory", "serviceMemory", Quantity::MiB,
         "units64_MiB", atMostAboveReference(2), "unit1_MiB"},
        // klv640d's unit ports: a controller through the service, beside the same straight to a unit.
        {"Level command via a unit port to the unit, median", "unitPortLevelToUnit", "unitPortLevelToUnitReference",
         Quantity::Microseconds, "p50_us", noGoal()},
        {"Level command via a unit port to the unit, 95th pct", "unitPortLevelToUnit", "unitPortLevelToUnitReference",
         Quantity::Microseconds, "p95_us", ratioAtMost(2)},
        {"Update via a unit port to a slow unit, beside direct", "unitPortUpdateToSlowUnit", "slowUnitUpdatePlainClient",
         Quantity::Time, "", ratioAtMost(1.05)},
        {"OSC change to a window on a unit port, median", "unitPortOscToWindow", nullptr, Quantity::Microseconds,
         "p50_us", noGoal()},
        {"OSC change to a window on a unit port, 95th pct", "unitPortOscToWindow", nullptr, Quantity::Microseconds,
         "p95_us", atMost(50000)},
        // klv640d's fader surface on JACK MIDI, beside the same level over OSC and the JACK period.
        {"Fader move at the surface until the unit has it, 95th", "surfaceFaderToUnit", "surfaceFaderToUnit",
         Quantity::Microseconds, "p95_us", ratioAtMost(1.5), "osc_p95_us"},
        {"Unit change until the surface has the motor, 99th pct", "surfaceMotorFromUnit", "surfaceMotorFromUnit",
         Quantity::Microseconds, "p99_us", atMost(5000), "period_us"},
        // klv640d on an MQTT broker, beside the broker's own round trip.
        {"Mode change until an MQTT subscriber has it, median", "mqttModeToSubscriber", "mqttModeToSubscriber",
         Quantity::Microseconds, "p50_us", ratioAtMost(2), "reference_p50_us"},
        {"Mode change until an MQTT subscriber has it, 95th pct", "mqttModeToSubscriber", "mqttModeToSubscriber",
         Quantity::Microseconds, "p95_us", ratioAtMost(2), "reference_p95_us"},
        {"MQTT level .../set until the unit has it, 95th pct", "mqttLevelToUnit", "mqttLevelToUnit",
         Quantity::Microseconds, "p95_us", ratioAtMost(2), "reference_p95_us"},
        {"10 services of 16 units on MQTT, all published", "mqttTenRooms", nullptr, Quantity::Time, "", atMost(2)},
        {"Mode change in 1 of 10 rooms to a subscriber, 95th pct", "mqttTenRooms", "mqttModeToSubscriber",
         Quantity::Microseconds, "change_p95_us", ratioAtMost(1), "p95_us"},
        // klv640d's web remote: limits a person feels, without a reference.
        {"Unit change until 10 web clients parsed it, median", "webModeToClients", nullptr, Quantity::Microseconds,
         "p50_us", noGoal()},
        {"Unit change until 10 web clients parsed it, 95th pct", "webModeToClients", nullptr, Quantity::Microseconds,
         "p95_us", atMost(100000)},
        {"Web page load until 64 units are drawn, median", "webPageLoad", nullptr, Quantity::Microseconds, "p50_us",
         atMost(1000000)},
        {"Web page's size, uncompressed, all it loads", "webPageLoad", nullptr, Quantity::Bytes, "page_bytes",
         atMost(150000)},
        {"Web page's requests to other origins", "webPageLoad", nullptr, Quantity::Whole, "other_origins", atMost(0)},
        // Where the time of the figures above goes.
        {"  Round trip, median, window not shown", "roundTripNotShown", "roundTripReference", Quantity::Microseconds,
         "p50_us", noGoal()},
        {"  Round trip, 99th percentile, window not shown", "roundTripNotShown", "roundTripReference",
         Quantity::Microseconds, "p99_us", noGoal()},
        {"  Update to a slow unit, a plain client instead", "slowUnitUpdatePlainClient", "slowUnitUpdateIdeal",
         Quantity::Time, "", noGoal()},
        {"  Start-up time, bare window in the design fonts", "startup", "startupReferenceInDesignFonts", Quantity::Time,
         "", noGoal()},
        {"  Feedback to 8 subscribers beside 1, a minimal relay", "feedbackRelayToEight", "feedbackRelayToOne",
         Quantity::Microseconds, "p50_us", noGoal()},
        {"  Fade of 2 s, first level command to last, beside 2 s", "fadeEnd", "fadeEnd", Quantity::Microseconds,
         "fade_us", noGoal(), "set_us"},
        {"  Level command via a unit port, 95th pct, service idle", "unitPortLevelToIdleService",
         "unitPortLevelToUnitReference", Quantity::Microseconds, "p95_us", noGoal()},
        {"  Level command, 95th pct, through a minimal TCP relay", "unitPortLevelToUnitRelay",
         "unitPortLevelToUnitReference", Quantity::Microseconds, "p95_us", noGoal()},
        {"  Update via a unit port, beside the unit's own pace", "unitPortUpdateToSlowUnit", "slowUnitUpdateIdeal",
         Quantity::Time, "", noGoal()},
        {"  OSC change to a quiet window on a unit port, 95th pct", "unitPortOscToQuietWindow", nullptr,
         Quantity::Microseconds, "p95_us", noGoal()},
        {"  Fader move until the unit has it, median, beside OSC", "surfaceFaderToUnit", "surfaceFaderToUnit",
         Quantity::Microseconds, "p50_us", noGoal(), "osc_p50_us"},
        {"  Unit change until the surface has the motor, median", "surfaceMotorFromUnit", "surfaceMotorFromUnit",
         Quantity::Microseconds, "p50_us", noGoal(), "period_us"},
        {"  MQTT level .../set until the unit has it, median", "mqttLevelToUnit", "mqttLevelToUnit",
         Quantity::Microseconds, "p50_us", noGoal(), "reference_p50_us"},
        {"  MQTT level, 95th pct, beside the OSC level message", "mqttLevelToUnit", "mqttLevelToUnit",
         Quantity::Microseconds, "p95_us", noGoal(), "osc_p95_us"},
        {"  MQTT level, 95th pct, beside the broker's round trip", "mqttLevelToUnit", "mqttLevelToUnit",
         Quantity::Microseconds, "p95_us", noGoal(), "round_trip_p95_us"},
        {"  Mode change to an MQTT subscriber, of 200 over 10 ms", "mqttModeToSubscriber", nullptr, Quantity::Count,
         "stalled", noGoal()},
        {"  OSC level after another, unit to MQTT state, median", "mqttLevelToUnit", nullptr, Quantity::Microseconds,
         "published_p50_us", noGoal()},
        {"  Mode change in 1 of 10 rooms, of 50 over 10 ms", "mqttTenRooms", nullptr, Quantity::Count,
         "change_stalled", noGoal()},
        {"  Unit change until 10 web sockets have it, 95th pct", "webModeToClients", nullptr, Quantity::Microseconds,
         "delivered_p95_us", noGoal()},
        {"  Web page load until 64 units are drawn, 95th pct", "webPageLoad", nullptr, Quantity::Microseconds,
         "p95_us", noGoal()},
        {"  Web page load until DOMContentLoaded, median", "webPageLoad", nullptr, Quantity::Microseconds,
         "content_loaded_p50_us", noGoal()},
        {"  Web page load until the frame after it, median", "webPageLoad", nullptr, Quantity::Microseconds,
         "next_frame_p50_us", noGoal()},
    };
    return table;
}

// Tests one row's goal against a program value and a reference value, both already in the row's
// own quantity.
bool FigureTable::Goal::heldBy(double program, double reference) const
{
    switch (kind) {
    case Kind::None:
        return true;
    case Kind::RatioAtMost:
        // Example: a program at 3 ms beside a reference at 2 ms gives 1.5, which holds for
        // ratioAtMost(1.5) and fails for ratioAtMost(1.2).
        return program / reference <= value;
    case Kind::RatioAtLeast:
        return program / reference >= value;
    case Kind::AtMostAboveReference:
        // Compares a difference rather than a ratio. Example: a peak of 40 MiB beside 39 MiB idle
        // is 1 above, which holds for a limit of 2.
        return program - reference <= value;
    case Kind::AtMost:
        // The reference plays no part here, so this kind works for rows that have no reference at
        // all.
        return program <= value;
    }
    // Reached only for a kind outside the enum's listed values, and such a goal does not hold.
    return false;
}

// Builds the Goal column's text, for example "1.5x", ">=0.9x", "+2.0 MiB" or "<=16 ms". The buffer
// of 32 characters limits the length.
std::string FigureTable::Goal::text(Quantity quantity) const
{
    char text[32];
    switch (kind) {
    case Kind::None:
        return "-";
    case Kind::RatioAtMost:
        std::snprintf(text, sizeof text, "%gx", value);
        return text;
    case Kind::RatioAtLeast:
        std::snprintf(text, sizeof text, ">=%gx", value);
        return text;
    case Kind::AtMostAboveReference:
        // The limit is shown in the row's quantity. For example, atMostAboveReference(2) in MiB
        // goes through amount to format and reads "+2.0 MiB".
        std::snprintf(text, sizeof text, "+%s", amount(quantity, value).c_str());
        return text;
    case Kind::AtMost:
        // atMost(16000) in microseconds becomes "<=16 ms", atMost(2) as a time becomes "<=2 s",
        // and atMost(0) as a whole count becomes "<=0".
        std::snprintf(text, sizeof text, "<=%s", amount(quantity, value).c_str());
        return text;
    }
    return "-";
}

// One result per row, in row order, whether or not the row's benchmarks ran.
FigureTable::FigureTable(const std::map<std::string, Medians> &medians)
{
    for (const Row &row : rows())
        m_results.push_back(resultFor(row, medians));
}

// Fills a result in stages: not run, then an error from either side, then no figure, and only then
// measured. Each stage sets error so that print and toJson can show why.
FigureTable::Result FigureTable::resultFor(const Row &row, const std::map<std::string, Medians> &medians)
{
    Result result;
    result.row = &row;
    const auto program = medians.find(row.program);
    const auto reference = row.reference ? medians.find(row.reference) : medians.end();
    // A row whose program or reference benchmark is missing from the medians is "not run".
    // anyFailed does not count it as a failure.
    if (program == medians.end() || (row.reference && reference == medians.end())) {
        result.error = "not run";
        return result;
    }
    // From here on the row counts as run, so any early return below makes it a failure in
    // anyFailed.
    result.ran = true;
    std::vector<const Medians *> sides{&program->second};
    if (row.reference)
        sides.push_back(&reference->second);
    // The program side is checked first, so when both sides have errors the program's error is the
    // one reported.
    for (const Medians *side : sides) {
        if (!side->error.empty()) {
            result.error = side->error;
            return result;
        }
    }
    // A counter the benchmark did not set is no figure; 0 is one only when there is no
    // reference to divide by (no request to another origin).
    const auto value = [&](const Medians &side, const char *name) -> std::optional<double> {
        // Time rows read the median seconds and ignore the counter names, which are empty in the
        // table.
        if (row.quantity == Quantity::Time)
            return side.seconds;
        const auto counter = side.counters.find(name);
        return counter == side.counters.end() ? std::nullopt : std::optional<double>(counter->second);
    };
    const std::optional<double> programValue = value(program->second, row.counter);
    // Without a reference, a counter that is present counts even at 0. A time counts only above 0.
    // This way "other_origins" at 0 is a figure, while a zero time from the mqttTenRooms row is
    // not.
    if (!row.reference) {
        result.program = programValue.value_or(0);
        result.measured = programValue && (*programValue > 0 || row.quantity != Quantity::Time);
    } else {
        // The reference side reads its own counter when the row names one, otherwise the program's
        // counter. For example, fadeEnd reads off_us on one side and ack_us on the other.
        const std::optional<double> referenceValue
            = value(reference->second, row.referenceCounter ? row.referenceCounter : row.counter);
        result.program = programValue.value_or(0);
        result.reference = referenceValue.value_or(0);
        // With a reference, both values must be above 0, so a ratio never divides by zero and a
        // missing counter, taken as 0, is no figure.
        result.measured = result.program > 0 && result.reference > 0;
    }
    if (!result.measured)
        result.error = "no figure";
    return result;
}

// Times and microseconds are scaled to s, ms or us. Every other quantity is shown as format shows
// it.
std::string FigureTable::Goal::amount(Quantity quantity, double value)
{
    // A limit is a round number: "<=100 ms", not "<=100.00 ms".
    if (quantity != Quantity::Time && quantity != Quantity::Microseconds)
        return format(quantity, value);
    // %g drops trailing zeros. For example, 16000 us is 0.016 s, which is at least 1e-3, so it
    // prints "16 ms"; 500000 us prints "500 ms".
    const double seconds = quantity == Quantity::Microseconds ? value / 1e6 : value;
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%g s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%g ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%g us", seconds * 1e6);
    return text;
}

std::string FigureTable::format(Quantity quantity, double value)
{
    char text[32];
    if (quantity == Quantity::MiB) {
        std::snprintf(text, sizeof text, "%.1f MiB", value);
        return text;
    }
    if (quantity == Quantity::Count) {
        std::snprintf(text, sizeof text, "%.1f", value);
        return text;
    }
    if (quantity == Quantity::Whole) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    if (quantity == Quantity::Bytes) {
        // As sizes of pages are told: 1 KB is 1000 bytes.
        std::snprintf(text, sizeof text, "%.1f KB", value / 1000);
        return text;
    }
    // Times get two decimals in ms from 1 ms upward, with no switch to seconds. For example, 2.5 s
    // prints "2500.00 ms", 250 us prints "250.0 us" and 0.5 us prints "500 ns".
    const double seconds = quantity == Quantity::Microseconds ? value / 1e6 : value;
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    return text;
}

// One header, a rule of dashes, then one line per result in row order. The format string is shared
// by every line so that the columns line up.
void FigureTable::print(std::ostream &out) const
{
    char line[256];
    std::snprintf(line, sizeof line, "%-54s %12s %12s %7s %10s  %s\n", "Figure", "Median", "Reference", "Ratio",
                  "Goal", "Holds");
    out << line << std::string(108, '-') << '\n';
    for (const Result &result : m_results) {
        const Row &row = *result.row;
        const std::string goal = row.goal.text(row.quantity);
        // An unmeasured row still shows its goal and puts the reason from resultFor in the last
        // column.
        if (!result.measured) {
            std::snprintf(line, sizeof line, "%-54s %12s %12s %7s %10s  %s\n", row.figure, "-", "-", "-", goal.c_str(),
                          ("not measured: " + result.error).c_str());
        } else {
            // "-" marks a row with no goal, and "NO" is in capitals so that it stands out among
            // the "yes" lines.
            const char *holds = !row.hasGoal() ? "-" : result.holds() ? "yes" : "NO";
            char ratio[16] = "-";
            // A row without a reference leaves the ratio as "-" and the reference column empty.
            if (result.hasReference())
                std::snprintf(ratio, sizeof ratio, "%.2fx", result.ratio());
            std::snprintf(line, sizeof line, "%-54s %12s %12s %7s %10s  %s\n", row.figure,
                          format(row.quantity, result.program).c_str(),
                          result.hasReference() ? format(row.quantity, result.reference).c_str() : "-", ratio,
                          goal.c_str(), holds);
        }
        out << line;
    }
}

// The JSON "unit" names the unit of the raw medians, which stay unscaled in toJson, unlike the
// text in print.
const char *FigureTable::unitName(Quantity quantity)
{
    switch (quantity) {
    case Quantity::Time:
        return "s";
    case Quantity::Microseconds:
        return "us";
    case Quantity::MiB:
        return "MiB";
    case Quantity::Count:
    // Count and Whole differ only in decimals when printed; both are plain counts.
    case Quantity::Whole:
        return "count";
    case Quantity::Bytes:
        return "bytes";
    }
    return "";
}

QJsonArray FigureTable::toJson() const
{
    QJsonArray figures;
    for (const Result &result : m_results) {
        const Row &row = *result.row;
        // Absent reference and absent goal become JSON null rather than being left out, so every
        // figure object has the same keys.
        QJsonObject figure{
            {"figure", QString::fromLatin1(row.figure)},
            {"program", QString::fromLatin1(row.program)},
            {"reference", row.reference ? QJsonValue(QString::fromLatin1(row.reference)) : QJsonValue()},
            {"unit", unitName(row.quantity)},
            {"goal", row.hasGoal() ? QJsonValue(QString::fromStdString(row.goal.text(row.quantity))) : QJsonValue()},
            {"measured", result.measured},
        };
        // Medians, ratio and holds appear only for measured figures. An unmeasured figure carries
        // its error instead.
        if (result.measured) {
            figure["program_median"] = result.program;
            if (result.hasReference()) {
                figure["reference_median"] = result.reference;
                figure["ratio"] = result.ratio();
            }
            if (row.hasGoal())
                figure["holds"] = result.holds();
        } else {
            figure["error"] = QString::fromStdString(result.error);
        }
        figures.append(figure);
    }
    return figures;
}

// Rows without a goal pass by definition; every other row must hold.
bool FigureTable::allHold() const
{
    return std::all_of(m_results.begin(), m_results.end(),
                       [](const Result &result) { return !result.row->hasGoal() || result.holds(); });
}

// True when a row's benchmarks ran but gave no usable figure, either because one side reported an
// error or because a value was missing or zero. Rows that were not run are not counted.
bool FigureTable::anyFailed() const
{
    return std::any_of(m_results.begin(), m_results.end(),
                       [](const Result &result) { return result.ran && !result.measured; });
}
