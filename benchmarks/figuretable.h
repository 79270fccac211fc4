#pragma once

#include "benchmarks/medianreporter.h"

#include <QJsonArray>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// The figures the benchmarks are run for: each program figure beside its reference measured
// in the same run, their ratio and the goal for that ratio.
class FigureTable
{
public:
    explicit FigureTable(const std::map<std::string, Medians> &medians);

    // One line per figure, with the machine it was taken on.
    void print(std::ostream &out) const;
    QJsonArray toJson() const;
    // Every figure with a goal was measured and holds it.
    bool allHold() const;
    // Some benchmark that was run could not measure its figure (one left out by a filter
    // does not count).
    bool anyFailed() const;

private:
    enum class Quantity { Time, Microseconds, MiB };
    // Rows without a goal of their own show where the time of a figure above them goes.
    static constexpr double NoGoal = 0;

    struct Row
    {
        const char *figure;
        const char *program;
        const char *reference;
        // The benchmarks' time per iteration, or one of their counters.
        Quantity quantity;
        const char *counter;
        double goal;
    };

    struct Result
    {
        const Row *row = nullptr;
        bool measured = false;
        double program = 0;
        double reference = 0;
        bool ran = false;
        std::string error;
        double ratio() const { return program / reference; }
        bool holds() const { return measured && ratio() <= row->goal; }
    };

    static const std::vector<Row> &rows();
    static Result resultFor(const Row &row, const std::map<std::string, Medians> &medians);
    static std::string format(Quantity quantity, double value);

    std::vector<Result> m_results;
};
