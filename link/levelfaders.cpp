#include "link/levelfaders.h"

#include "link/commandchannel.h"
#include "link/modebuttons.h"
#include "link/protocol/commands.h"
#include "link/protocol/levelscale.h"
#include "platform/operatorprompts.h"

LevelFaders::LevelFaders(const Faders &Slider1, CommandChannel &channel, const ModeButtons &modeButtons,
                         OperatorPrompts &prompts)
    : m_Slider1(Slider1)
    , m_channel(channel)
    , m_modeButtons(modeButtons)
    , m_prompts(prompts)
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
    // A move while busy is dropped, not queued.
    if (!m_channel.isFree())
        return;
    m_channel.send(protocol::levelCommand(index, position));
}
