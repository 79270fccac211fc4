#pragma once

#include <QString>

#include <functional>
#include <optional>

// What reading a program's command line comes to, and how main() ends when it does not run:
// shared by klv640ctl and klv640d, so that both end alike.
namespace cmdline {

// Run with the options; show a text (the help, the version) and end; or end telling what is
// wrong.
enum class Outcome { Run, ShowText, Invalid };

template <typename Options>
struct ParsedCommandLine
{
    using Outcome = cmdline::Outcome;

    Outcome outcome = Outcome::Run;
    Options options;
    QString text; // help or version text, or what is wrong
};

// The exit code main() ends with when it does not run, or none when it runs: a text to show
// goes to standard output and the program ends with 0; what is wrong is told by `problem` (the
// program's own way of telling it), then "Try PROGRAM --help." on standard error, PROGRAM the
// application's name, and the program ends with 2.
std::optional<int> exitWithoutRunning(Outcome outcome, const QString &text,
                                      const std::function<void(const QString &)> &problem);

template <typename Options>
std::optional<int> exitWithoutRunning(const ParsedCommandLine<Options> &commandLine,
                                      const std::function<void(const QString &)> &problem)
{
    return exitWithoutRunning(commandLine.outcome, commandLine.text, problem);
}

} // namespace cmdline
