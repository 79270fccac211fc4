#include "link/levelfaders.h"

#include "link/commandchannel.h"
#include "link/modebuttons.h"
#include "link/pendingmoves.h"
#include "link/protocol/commands.h"
#include "link/protocol/levelscale.h"
#include "platform/operatorprompts.h"

LevelFaders::LevelFaders(const Faders &Slider1, CommandChannel &channel, const ModeButtons &modeButtons,
                         OperatorPrompts &prompts, PendingMoves &pendingMoves)
    : m_Slider1(Slider1)
    , m_channel(channel)
    , m_modeButtons(modeButtons)
    , m_prompts(prompts)
    , m_pendingMoves(pendingMoves)
{
}

void LevelFaders::Slider1_Scroll(int index)
{
    Fader *fader = m_Slider1.at(static_cast<std::size_t>(index));
    const int position = fader->position();
    fader->setText(QString::fromStdString(protocol::levelText(position)));

    if (!m_channel.requireConnection())
        return;
    // The unit ignores levels in Local mode; asked even while a command is outstanding.
    if (m_modeButtons.showsLocal()) {
        m_prompts.message(QStringLiteral("Set Control to 'Remote' to adjust levels"));
        return;
    }
    // A move while busy is not sent now; the fader is sent once the channel is free again,
    // so the unit ends where the fader stops.
    if (!m_channel.isFree()) {
        m_pendingMoves.moveDropped(index);
        return;
    }
    sendLevel(index, position);
}

void LevelFaders::sendHeldBackMove()
{
    if (!m_channel.isConnected() || !m_channel.isFree() || m_modeButtons.showsLocal())
        return;
    const auto positionOf = [this](int index) { return m_Slider1.at(static_cast<std::size_t>(index))->position(); };
    if (const std::optional<int> index = m_pendingMoves.takeNext(positionOf))
        sendLevel(*index, positionOf(*index));
}

void LevelFaders::sendLevel(int index, int position)
{
    m_channel.send(protocol::levelCommand(index, position));
    m_pendingMoves.levelSent(index, position);
}
