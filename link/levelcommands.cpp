#include "link/levelcommands.h"

#include "link/commandchannel.h"
#include "link/pendingmoves.h"
#include "link/protocol/texts.h"
#include "link/shownstate.h"
#include "platform/latin1text.h"
#include "platform/operatorprompts.h"

LevelCommands::LevelCommands(CommandChannel &channel, ShownState &shown, OperatorPrompts &prompts,
                             PendingMoves &pendingMoves)
    : m_channel(channel)
    , m_shown(shown)
    , m_prompts(prompts)
    , m_pendingMoves(pendingMoves)
{
}

void LevelCommands::moveTo(int index, int position, InLocal inLocal)
{
    const bool refusedInLocal = m_shown.showsLocal() && inLocal == InLocal::Refuse;
    if (m_channel.isConnected() && !refusedInLocal && m_channel.isFree()) {
        // On the wire first: the new level shown (a repaint, whoever watches) follows it.
        sendLevel(index, position);
        m_shown.showLevel(index, position);
        return;
    }
    // The fader keeps its new position whatever happens below.
    m_shown.showLevel(index, position);

    if (!m_channel.requireConnection())
        return;
    // The unit ignores levels in Local mode; asked even while a command is outstanding.
    if (refusedInLocal) {
        m_prompts.message(latin1Text(protocol::message::LocalRefusal));
        return;
    }
    // A move while busy is not sent now; the fader is sent once the channel is free again,
    // so the unit ends where the fader stops.
    m_pendingMoves.moveDropped(index);
}

void LevelCommands::sendHeldBackMove()
{
    if (!m_channel.isConnected() || !m_channel.isFree() || m_shown.showsLocal())
        return;
    const auto positionOf = [this](int index) { return m_shown.level(index); };
    if (const std::optional<int> index = m_pendingMoves.takeNext(positionOf))
        sendLevel(*index, positionOf(*index));
}

void LevelCommands::sendLevel(int index, int position)
{
    m_channel.send(protocol::LevelSetting{index, position});
    m_pendingMoves.levelSent(index, position);
}
