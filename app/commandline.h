#pragma once

#include <QString>
#include <QStringList>

// What the window's command line asks for. It is read before the window system is reached, so
// that --help, --version and a wrong command line work without a display.
struct CommandLine
{
    enum class Outcome { Run, ShowHelp, ShowVersion, Invalid };

    Outcome outcome = Outcome::Run;
    QString host; // the text for the IP address box; empty keeps the box's own start text
    QString port; // the text for the port box; empty keeps the box's own start text
    QString text; // the help or version text, or the one line that says what is wrong
};

CommandLine parseCommandLine(const QStringList &arguments);

// For Outcome::Run nothing; otherwise prints the text where it belongs and returns the exit status.
int reportCommandLine(const CommandLine &commandLine);

// Reads argc/argv as the program was started, without the window system.
CommandLine readCommandLine(int argc, char *argv[]);

class ControllerWindow;

// Puts what the command line asks for into the newly started window: the --host address goes
// into the IP address box and its port, if it names one, into the port box, and nothing more
// happens until the operator acts.
void applyCommandLine(const CommandLine &commandLine, ControllerWindow &window);
