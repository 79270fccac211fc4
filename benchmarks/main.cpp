// Runs every benchmark, each figure of the program beside its reference in the same run,
// and prints one table of medians, ratios and goals. With --benchmark_out=FILE the results
// also go to FILE as Google Benchmark's JSON, with the table added as "figures".
#include "benchmarks/figuretable.h"
#include "benchmarks/machine.h"
#include "benchmarks/medianreporter.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Our defaults, unless given on the command line: medians over many repetitions, run in a
// random interleaving so that a noisy spell of a shared machine spreads over all figures.
std::vector<std::string> withDefaults(int argc, char *argv[], std::string &outFile)
{
    std::vector<std::string> arguments(argv, argv + argc);
    const auto given = [&](const char *flag) {
        for (const std::string &argument : arguments) {
            if (argument.rfind(flag, 0) == 0)
                return true;
        }
        return false;
    };
    for (const std::string &argument : arguments) {
        if (argument.rfind("--benchmark_out=", 0) == 0)
            outFile = argument.substr(std::strlen("--benchmark_out="));
    }
    // Many short repetitions rather than a few long ones: a burst of other work on a shared
    // machine then spoils a few of them, not the median.
    if (!given("--benchmark_repetitions"))
        arguments.emplace_back("--benchmark_repetitions=21");
    if (!given("--benchmark_min_time"))
        arguments.emplace_back("--benchmark_min_time=0.1");
    if (!given("--benchmark_enable_random_interleaving"))
        arguments.emplace_back("--benchmark_enable_random_interleaving=true");
    if (!given("--benchmark_display_aggregates_only") && !given("--benchmark_report_aggregates_only"))
        arguments.emplace_back("--benchmark_display_aggregates_only=true");
    if (!outFile.empty() && !given("--benchmark_out_format"))
        arguments.emplace_back("--benchmark_out_format=json");
    return arguments;
}

// Everything the benchmarks run shares one processor: the measured side and its peer take turns
// on it, and the programs whose start-up is timed inherit it. Spread over several processors of
// a virtual machine, a thread woken on an idle one can wait a hundred microseconds for the host,
// which would swamp every socket figure and its reference alike. Returns the processor, or -1.
int pinToOneProcessor()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (!CPU_ISSET(processor, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        return ::sched_setaffinity(0, sizeof one, &one) == 0 ? processor : -1;
    }
    return -1;
}

std::string runDescription(int processor)
{
    const std::string machine = machineDescription();
    return processor < 0 ? machine : "one processor (" + std::to_string(processor) + ") of " + machine;
}

// Adds the table to the JSON that Google Benchmark wrote.
bool addFiguresTo(const std::string &outFile, const FigureTable &table, const std::string &machine)
{
    QFile file(QString::fromStdString(outFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Google Benchmark writes NaN and Infinity bare (the variation of a counter that is 0 in
    // every repetition), which JSON has not: they become null, or nothing it wrote would be kept.
    QByteArray written = file.readAll();
    file.close();
    for (const char *bare : {": -NaN", ": NaN", ": -Infinity", ": Infinity"})
        written.replace(bare, ": null");
    QJsonParseError error;
    QJsonObject results = QJsonDocument::fromJson(written, &error).object();
    if (error.error != QJsonParseError::NoError)
        return false;
    results.insert("machine", QString::fromStdString(machine));
    results.insert("figures", table.toJson());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(QJsonDocument(results).toJson()) > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread and child process inherits it.
    const int processor = pinToOneProcessor();
    // Headless on every machine; the window is shown on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::string outFile;
    std::vector<std::string> arguments = withDefaults(argc, argv, outFile);
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    int count = static_cast<int>(pointers.size());
    pointers.push_back(nullptr);
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data()))
        return 2;

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const FigureTable table(reporter.medians());
    const std::string machine = runDescription(processor);
    std::cout << '\n' << "Run on " << machine << "\n\n";
    table.print(std::cout);
    std::cout << '\n'
              << (table.allHold() ? "Every goal holds."
                                  : "Not every goal holds: the ratios are those of this run on this machine.")
              << '\n';
    if (!outFile.empty() && !addFiguresTo(outFile, table, machine)) {
        std::cerr << "Cannot add the figures to " << outFile << '\n';
        return 1;
    }
    // A goal that does not hold is a finding; a figure that could not be measured is a failure.
    return table.anyFailed() ? 1 : 0;
}
