#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The conventions every program's command line follows. -h and --help show the help; there is
// no --help-all, as Qt's own options (-platform, -style, ...) are not taken. --version alone
// shows the version: -v means --verbose wherever a program has one. A word after a single dash
// is one option ("-platform"), never a row of one-letter options.
namespace cmdline {

struct StandardOptions
{
    QCommandLineOption help;
    QCommandLineOption version;
};

// Adds --help and --version and sets the single-dash rule on the parser.
StandardOptions addStandardOptions(QCommandLineParser &parser);

// What is wrong after a failed parse, an unknown option named as it was written:
// "unknown option: -platform".
QString parseError(const QCommandLineParser &parser, const QStringList &arguments);

} // namespace cmdline
