#pragma once

#include "benchmarks/medianreporter.h"

#include <QJsonArray>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// The figures the benchmarks are run for: each program figure beside its reference measured
// in the same run, their ratio and the goal for that ratio; a figure with a plain limit of its
// own (a time a person feels, a page's size) may stand without a reference.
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
    // Count is an average and keeps its fraction; Whole counts things one by one (requests).
    enum class Quantity { Time, Microseconds, MiB, Count, Whole, Bytes };

    // What a figure must reach. Rows without a goal of their own show where the time of a
    // figure above them goes.
    struct Goal
    {
        enum class Kind { None, RatioAtMost, RatioAtLeast, AtMostAboveReference, AtMost };
        Kind kind = Kind::None;
        // The ratio, or an amount in the row's quantity.
        double value = 0;

        bool heldBy(double program, double reference) const;
        std::string text(Quantity quantity) const;
        static std::string amount(Quantity quantity, double value);
    };
    static Goal noGoal() { return {}; }
    static Goal ratioAtMost(double ratio) { return {Goal::Kind::RatioAtMost, ratio}; }
    static Goal ratioAtLeast(double ratio) { return {Goal::Kind::RatioAtLeast, ratio}; }
    static Goal atMostAboveReference(double amount) { return {Goal::Kind::AtMostAboveReference, amount}; }
    static Goal atMost(double amount) { return {Goal::Kind::AtMost, amount}; }

    struct Row
    {
        const char *figure;
        const char *program;
        // None for a figure held against a plain limit alone.
        const char *reference;
        // The benchmarks' time per iteration, or one of their counters.
        Quantity quantity;
        const char *counter;
        Goal goal;
        // The reference's counter, when it is not `counter`.
        const char *referenceCounter = nullptr;
        bool hasGoal() const { return goal.kind != Goal::Kind::None; }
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
        bool hasReference() const { return row->reference != nullptr; }
        bool holds() const { return measured && row->goal.heldBy(program, reference); }
    };

    static const std::vector<Row> &rows();
    static Result resultFor(const Row &row, const std::map<std::string, Medians> &medians);
    static std::string format(Quantity quantity, double value);
    static const char *unitName(Quantity quantity);

    std::vector<Result> m_results;
};
