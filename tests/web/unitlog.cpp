/*
 * Reads a simulator's log back into test terms: channel and mode changes found in the log are
 * replayed onto a starting state, the time stamp of the last line holding some text is found, and
 * a state is turned into command-line switches or into a string for QCOMPARE.
 */
#include "tests/web/unitlog.h"

#include <QRegularExpression>
#include <QTest>

UnitState unitStateFromLog(const QByteArray &log, const UnitState &start)
{
    // "received "m3=18\r\n": channel 3 to 18, reply "X"", "received "s=0\r\n": mode Local, ...",
    // "front panel: mode Local, ..."
    static const QRegularExpression change(QStringLiteral("(?:: channel ([1-6]) to ([0-9]+)|: mode (Remote|Local))"));
    UnitState state = start;
    // Matches come in log order, so a later change to the same channel or to the mode wins over an
    // earlier one.
    for (auto it = change.globalMatch(QString::fromLatin1(log)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Group 1 is set only by the channel alternative: "channel 3 to 18" sets levels[2] to 18.
        // Otherwise the mode is lowercased, "Local" to "local".
        if (match.hasCaptured(1))
            state.levels.at(static_cast<std::size_t>(match.captured(1).toInt() - 1)) = match.captured(2).toInt();
        else
            state.mode = match.captured(3).toLower();
    }
    return state;
}

QTime loggedAt(const QByteArray &log, const QByteArray &text)
{
    const qsizetype at = log.lastIndexOf(text);
    if (at < 0)
        return {};
    // On the log's first line there is no earlier '\n', and -1 + 1 gives 0.
    const qsizetype lineStart = log.lastIndexOf('\n', at) + 1;
    // "HH:mm:ss.zzz" is exactly 12 characters; a line without such a stamp gives an invalid QTime.
    return QTime::fromString(QString::fromLatin1(log.mid(lineStart, 12)), QStringLiteral("HH:mm:ss.zzz"));
}

QStringList simSwitches(const UnitState &state)
{
    QStringList levels;
    for (const int position : state.levels)
        levels << QString::number(position);
    return {QStringLiteral("--levels"), levels.join(u','), QStringLiteral("--mode"), state.mode};
}

char *toString(const UnitState &state)
{
    QStringList levels;
    for (const int position : state.levels)
        levels << QString::number(position);
    return QTest::toString(QStringLiteral("%1, %2").arg(levels.join(u' '), state.mode));
}
