#include "link/levelfaders.h"

#include "link/commandchannel.h"
#include "link/fader.h"
#include "link/modebuttons.h"
#include "link/protocol/commands.h"
#include "link/protocol/levelscale.h"
#include "platform/operatorprompts.h"

LevelFaders::LevelFaders(const LinkControls &controls, CommandChannel &channel, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_channel(channel)
{
    for (Fader *fader : m_controls.Slider1)
        connect(fader, &Fader::scrolled, this, &LevelFaders::Slider1_Scroll);
}

void LevelFaders::Slider1_Scroll(int index)
{
    Fader *fader = m_controls.Slider1.at(static_cast<std::size_t>(index));
    const int position = fader->position();
    fader->setText(QString::fromStdString(protocol::levelText(position)));

    if (!m_channel.requireConnection())
        return;
    // The unit ignores levels in Local mode; asked even while a command is outstanding.
    if (ModeButtons::shows(m_controls.Command7, ModeButtons::Face::Highlight)) {
        m_controls.prompts->message(QStringLiteral("Set Control to 'Remote' to adjust levels"));
        return;
    }
    // A move while busy is dropped, not queued.
    if (!m_channel.isFree())
        return;
    m_channel.send(protocol::levelCommand(index, position));
}
