#include "ctl/commandjobs.h"

#include "link/protocol/commands.h"
#include "link/protocol/levelscale.h"

void DumpJob::stateKnown(const protocol::StateDump &dump)
{
    succeed(stateText(dump), stateJson(dump));
}

void LevelJob::stateKnown(const protocol::StateDump &dump)
{
    if (m_sent)
        return;
    if (dump.mode == protocol::Mode::Local && !m_options.force) {
        fail(QStringLiteral("the unit reports Local: level not sent (--force sends it all the same)"));
        return;
    }
    m_sent = true;
    m_link.send(QByteArray::fromStdString(protocol::levelCommand(m_options.channel - 1, m_options.position)));
    expect(QStringLiteral("acknowledgement"));
}

void LevelJob::acknowledged()
{
    const QString level = QString::fromStdString(protocol::levelText(m_options.position));
    succeed(QStringLiteral("%1 set to %2").arg(channelName(m_options.channel), levelShown(m_options.position)),
            {{QStringLiteral("channel"), m_options.channel},
             {QStringLiteral("name"), channelName(m_options.channel)},
             {QStringLiteral("level"), level},
             {QStringLiteral("position"), m_options.position}});
}

void ModeJob::stateKnown(const protocol::StateDump &)
{
    if (m_sent)
        return;
    m_sent = true;
    m_link.send(QByteArray::fromStdString(protocol::modeCommand(m_options.mode)));
    expect(QStringLiteral("acknowledgement"));
}

void ModeJob::acknowledged()
{
    succeed(QStringLiteral("mode set to %1").arg(modeName(m_options.mode)),
            {{QStringLiteral("mode"), modeName(m_options.mode).toLower()}});
}
