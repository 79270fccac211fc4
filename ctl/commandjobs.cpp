#include "ctl/commandjobs.h"

#include "link/protocol/levelscale.h"

void DumpJob::stateKnown(const protocol::StateDump &dump)
{
    succeed(stateText(dump), stateJson(dump));
}

void AcknowledgedJob::stateKnown(const protocol::StateDump &dump)
{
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
    m_session.moveLevel(m_options.channel - 1, m_options.position, UnitSession::InLocal::Send);
}

UnitJob::Result LevelJob::done() const
{
    return {true, QStringLiteral("%1 set to %2").arg(channelName(m_options.channel), levelShown(m_options.position)),
            {{QStringLiteral("channel"), m_options.channel},
             {QStringLiteral("name"), channelName(m_options.channel)},
             {QStringLiteral("level"), QString::fromStdString(protocol::levelText(m_options.position))},
             {QStringLiteral("position"), m_options.position}}};
}

void ModeJob::sendCommand() { m_session.changeMode(m_options.mode); }

UnitJob::Result ModeJob::done() const
{
    return {true, QStringLiteral("mode set to %1").arg(modeName(m_options.mode)),
            {{QStringLiteral("mode"), modeName(m_options.mode).toLower()}}};
}
