#include "benchmarks/figuretable.h"

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdio>

const std::vector<FigureTable::Row> &FigureTable::rows()
{
    static const std::vector<Row> table = {
        {"Import of a maximal update file, disk to record table", "import", "importReference", Quantity::Time, "", 1.5},
        {"Framing of a full record table into 8193 frames", "framing", "framingReference", Quantity::Time, "", 3},
        {"Receive assembly, chunks of 1 to 11 bytes", "assembly", "assemblyReference", Quantity::Time, "", 3},
        {"Transfer, click until the peer has all 213 018 bytes", "transfer", "transferReference", Quantity::Time, "", 2},
        {"Command round trip, median", "roundTrip", "roundTripReference", Quantity::Microseconds, "p50_us", 2},
        {"Command round trip, 99th percentile", "roundTrip", "roundTripReference", Quantity::Microseconds, "p99_us",
         2},
        {"Start-up to first paint and exit, time", "startup", "startupReference", Quantity::Time, "", 1.2},
        {"Start-up to first paint and exit, peak memory", "startup", "startupReference", Quantity::MiB, "peak_MiB",
         1.2},
        // Where the time of the figures above goes.
        {"  Round trip, median, window not shown", "roundTripNotShown", "roundTripReference", Quantity::Microseconds,
         "p50_us", NoGoal},
        {"  Round trip, 99th percentile, window not shown", "roundTripNotShown", "roundTripReference",
         Quantity::Microseconds, "p99_us", NoGoal},
        {"  Start-up time, bare window in the design fonts", "startup", "startupReferenceInDesignFonts", Quantity::Time,
         "", NoGoal},
    };
    return table;
}

FigureTable::FigureTable(const std::map<std::string, Medians> &medians)
{
    for (const Row &row : rows())
        m_results.push_back(resultFor(row, medians));
}

FigureTable::Result FigureTable::resultFor(const Row &row, const std::map<std::string, Medians> &medians)
{
    Result result;
    result.row = &row;
    const auto program = medians.find(row.program);
    const auto reference = medians.find(row.reference);
    if (program == medians.end() || reference == medians.end()) {
        result.error = "not run";
        return result;
    }
    result.ran = true;
    for (const Medians *side : {&program->second, &reference->second}) {
        if (!side->error.empty()) {
            result.error = side->error;
            return result;
        }
    }
    const auto value = [&](const Medians &side) {
        if (row.quantity == Quantity::Time)
            return side.seconds;
        const auto counter = side.counters.find(row.counter);
        return counter == side.counters.end() ? 0.0 : counter->second;
    };
    result.program = value(program->second);
    result.reference = value(reference->second);
    result.measured = result.program > 0 && result.reference > 0;
    if (!result.measured)
        result.error = "no figure";
    return result;
}

std::string FigureTable::format(Quantity quantity, double value)
{
    char text[32];
    if (quantity == Quantity::MiB) {
        std::snprintf(text, sizeof text, "%.1f MiB", value);
        return text;
    }
    const double seconds = quantity == Quantity::Microseconds ? value / 1e6 : value;
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    return text;
}

void FigureTable::print(std::ostream &out) const
{
    char line[256];
    std::snprintf(line, sizeof line, "%-54s %12s %12s %7s %7s  %s\n", "Figure", "Median", "Reference", "Ratio",
                  "Goal", "Holds");
    out << line << std::string(105, '-') << '\n';
    for (const Result &result : m_results) {
        const Row &row = *result.row;
        char goal[16] = "-";
        if (row.goal != NoGoal)
            std::snprintf(goal, sizeof goal, "%.1fx", row.goal);
        if (!result.measured) {
            std::snprintf(line, sizeof line, "%-54s %12s %12s %7s %7s  %s\n", row.figure, "-", "-", "-", goal,
                          ("not measured: " + result.error).c_str());
        } else {
            const char *holds = row.goal == NoGoal ? "-" : result.holds() ? "yes" : "NO";
            std::snprintf(line, sizeof line, "%-54s %12s %12s %6.2fx %7s  %s\n", row.figure,
                          format(row.quantity, result.program).c_str(), format(row.quantity, result.reference).c_str(),
                          result.ratio(), goal, holds);
        }
        out << line;
    }
}

QJsonArray FigureTable::toJson() const
{
    QJsonArray figures;
    for (const Result &result : m_results) {
        const Row &row = *result.row;
        QJsonObject figure{
            {"figure", QString::fromLatin1(row.figure)},
            {"program", QString::fromLatin1(row.program)},
            {"reference", QString::fromLatin1(row.reference)},
            {"unit", row.quantity == Quantity::MiB ? "MiB" : row.quantity == Quantity::Microseconds ? "us" : "s"},
            {"goal_ratio", row.goal == NoGoal ? QJsonValue() : QJsonValue(row.goal)},
            {"measured", result.measured},
        };
        if (result.measured) {
            figure["program_median"] = result.program;
            figure["reference_median"] = result.reference;
            figure["ratio"] = result.ratio();
            if (row.goal != NoGoal)
                figure["holds"] = result.holds();
        } else {
            figure["error"] = QString::fromStdString(result.error);
        }
        figures.append(figure);
    }
    return figures;
}

bool FigureTable::allHold() const
{
    return std::all_of(m_results.begin(), m_results.end(),
                       [](const Result &result) { return result.row->goal == NoGoal || result.holds(); });
}

bool FigureTable::anyFailed() const
{
    return std::any_of(m_results.begin(), m_results.end(),
                       [](const Result &result) { return result.ran && !result.measured; });
}
