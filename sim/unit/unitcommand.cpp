/*
 * Parses one command line. It checks for exact matches to "dump" and the two mode forms first,
 * then matches level commands against a regular expression and checks their channel and position
 * ranges. Each failure returns a Malformed command that carries the reason.
 */
#include "sim/unit/unitcommand.h"

#include "sim/unit/unitlimits.h"

#include <QRegularExpression>

namespace sim {

namespace {

UnitCommand malformed(const QString &problem)
{
    UnitCommand command;
    command.problem = problem;
    return command;
}

} // namespace

UnitCommand UnitCommand::parse(const QByteArray &line)
{
    UnitCommand command;
    if (line == "dump") {
        command.kind = Kind::Dump;
        return command;
    }
    if (line == "s=0" || line == "s=1") {
        command.kind = Kind::Mode;
        // '1' selects remote and '0' selects local.
        command.mode = line.back() == '1' ? ControlMode::Remote : ControlMode::Local;
        return command;
    }
    // Only lines that start with 'm' go on to the level form; any other unknown line gets this
    // shorter reason.
    if (!line.startsWith('m'))
        return malformed(QStringLiteral("unknown command"));

    // One channel digit, then a position in plain decimal: no sign, no leading zero.
    static const QRegularExpression levelForm(QStringLiteral("^m([0-9])=(0|[1-9][0-9]*)$"));
    const QRegularExpressionMatch match = levelForm.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return malformed(QStringLiteral("not a level command of the form m<channel>=<position>"));
    const int channel = match.captured(1).toInt();
    if (channel < 1 || channel > ChannelCount)
        return malformed(QStringLiteral("channel %1 out of range 1..%2").arg(channel).arg(ChannelCount));
    // toInt() fails on digit strings too long for an int, such as m1=99999999999. Such a line is
    // reported like any position above OffPosition, with the digits as written.
    bool fits = false;
    const int position = match.captured(2).toInt(&fits);
    if (!fits || position > OffPosition)
        return malformed(QStringLiteral("position %1 out of range 0..%2").arg(match.captured(2)).arg(OffPosition));

    command.kind = Kind::Level;
    command.channel = channel;
    command.position = position;
    return command;
}

} // namespace sim
