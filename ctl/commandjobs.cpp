/*
 * Jobs a command-line run performs once the unit's state is known. DumpJob succeeds with that
 * state as text and JSON. AcknowledgedJob checks the state for a refusal, sends its command once
 * and succeeds when the unit acknowledges it. LevelJob chains several level commands, sending the
 * next one on each acknowledgement, and ModeJob sends a single mode change.
 */
#include "ctl/commandjobs.h"

#include "link/protocol/levelscale.h"

#include <QJsonArray>
#include <QStringList>

void DumpJob::stateKnown(const protocol::StateDump &dump)
{
    succeed(stateText(dump), stateJson(dump));
}

void AcknowledgedJob::stateKnown(const protocol::StateDump &dump)
{
    // A later state report must neither send the command again nor fail a job already under way.
    if (m_sent)
        return;
    if (const QString why = refusal(dump); !why.isEmpty()) {
        fail(why);
        return;
    }
    m_sent = true;
    // The session's watchdog waits the timeout for the acknowledgement.
    sendCommand();
}

void AcknowledgedJob::acknowledged()
{
    // The subclass builds the result from its options, since the acknowledgement carries no data
    // of its own.
    const Result result = done();
    succeed(result.text, result.json);
}

QString LevelJob::refusal(const protocol::StateDump &dump) const
{
    if (dump.mode == protocol::Mode::Local && !m_options.force)
        return QStringLiteral("the unit reports Local: level not sent (--force sends it all the same)");
    return {};
}

void LevelJob::sendCommand()
{
    // A unit in Local was refused above unless forced.
    const LevelSetting &level = m_options.levels.at(m_sent++);
    // Channels are numbered from 1 as given, while the session counts from 0; the post-increment
    // sends the current level and counts it as sent.
    m_session.moveLevel(level.channel - 1, level.position, UnitSession::InLocal::Send);
}

void LevelJob::acknowledged()
{
    // With three levels, the first acknowledgement sends the second level, the second sends the
    // third, and the third, with m_sent at 3, finishes the job.
    if (m_sent < m_options.levels.size()) {
        sendCommand();
        return;
    }
    AcknowledgedJob::acknowledged();
}

UnitJob::Result LevelJob::done() const
{
    QStringList texts;
    QJsonArray levels;
    for (const LevelSetting &level : m_options.levels) {
        texts << QStringLiteral("%1 set to %2").arg(channelName(level.channel), levelShown(level.position));
        levels.append(QJsonObject{{QStringLiteral("channel"), level.channel},
                                  {QStringLiteral("name"), channelName(level.channel)},
                                  {QStringLiteral("level"), QString::fromStdString(protocol::levelText(level.position))},
                                  {QStringLiteral("position"), level.position}});
    }
    // One level keeps its fields at the top, as before several could be given.
    QJsonObject json = m_options.levels.size() == 1 ? levels.first().toObject() : QJsonObject{};
    json.insert(QStringLiteral("levels"), levels);
    return {true, texts.join(QStringLiteral(", ")), json};
}

void ModeJob::sendCommand() { m_session.changeMode(m_options.mode); }

UnitJob::Result ModeJob::done() const
{
    // The JSON carries the mode name in lower case, the text as modeName() gives it.
    return {true, QStringLiteral("mode set to %1").arg(::modeName(m_options.mode)),
            {{QStringLiteral("mode"), ::modeName(m_options.mode).toLower()}}};
}
