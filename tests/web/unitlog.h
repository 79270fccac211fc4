#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>

// What a klv640-sim holds: six fader positions and its mode ("remote" or "local").
struct UnitState
{
    std::array<int, 6> levels{};
    QString mode;

    int level(int channel) const { return levels.at(static_cast<std::size_t>(channel - 1)); }
    bool operator==(const UnitState &) const = default;
};

// For QCOMPARE: "12 18 24 30 36 6, remote".
char *toString(const UnitState &state);

// The state after what the sim's log shows happened to it (level and mode commands taken, the
// front panel worked), starting from the state it was started with.
UnitState unitStateFromLog(const QByteArray &log, const UnitState &start);

// The time of day the sim wrote the last line of its log that holds `text` (each line begins
// with it: "21:04:05.123 front panel: mode Local"); invalid when no line holds it.
QTime loggedAt(const QByteArray &log, const QByteArray &text);

// A state as the sim's command line takes it: "--levels 12,18,... --mode remote".
QStringList simSwitches(const UnitState &state);
