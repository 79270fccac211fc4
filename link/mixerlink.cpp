/*
 * Builds every handler of the control link around one shared PendingMoves and connects the
 * window's buttons, timer, socket and faders to them. Each signal is routed through a lambda to
 * one handler. A reply that frees the channel calls back into the level faders so that a held-back
 * move goes out, and showing Local drops every held-back move.
 */
#include "link/mixerlink.h"

#include "link/modebuttons.h"
#include "platform/clientsocket.h"

#include <QPushButton>
#include <QTimer>

// Members are built in declaration order, so m_pendingMoves exists before the channel, connection,
// reply handling and faders take a reference to it; the reply callback touches m_levelFaders only
// when it is later invoked, after construction has ended.
MixerLink::MixerLink(const LinkControls &controls, OperatorPrompts &prompts, ControllerState &state,
                     ModeButtons &modeButtons, LinkTiming timing, QObject *parent)
    : QObject(parent)
    , m_channel(*controls.sockMain, *controls.Timer1, controls.Text1, controls.Text2, prompts, state, m_pendingMoves)
    , m_connection({controls.txtHost, controls.portField, controls.Label3, controls.Slider1, controls.Timer1,
                    controls.sockMain},
                   prompts, state, m_pendingMoves, timing)
    , m_replyHandling(*controls.sockMain, *controls.Timer1, controls.Text2, controls.Slider1, modeButtons, state,
                      m_pendingMoves, [this] { m_levelFaders.sendHeldBackMove(); })
    , m_levelFaders(controls.Slider1, m_channel, modeButtons, prompts, m_pendingMoves)
    , m_controlMode(m_channel, modeButtons)
    , m_trafficDisplays(controls.Text1, controls.Text2)
{
    connect(controls.cmdConnect, &QPushButton::clicked, this, [this] { m_connection.cmdConnect_Click(); });
    connect(controls.Timer1, &QTimer::timeout, this, [this] { m_connection.Timer1_Timer(); });
    connect(controls.sockMain, &ClientSocket::dataArrival, this, [this] { m_replyHandling.sockMain_DataArrival(); });
    connect(controls.sockMain, &ClientSocket::connectionLost, this, [this] { m_connection.sockMain_ConnectionLost(); });
    // One connection per fader; the index each fader emits picks the fader the handler reads.
    for (Fader *fader : controls.Slider1)
        connect(fader, &Fader::scrolled, this, [this](int index) { m_levelFaders.Slider1_Scroll(index); });
    connect(controls.Command6, &QPushButton::clicked, this, [this] { m_controlMode.Command6_Click(); });
    connect(controls.Command7, &QPushButton::clicked, this, [this] { m_controlMode.Command7_Click(); });
    // Nothing held back may reach a unit that is shown in Local mode.
    connect(&modeButtons, &ModeButtons::shownChanged, this, [this](ShownMode shown) {
        if (shown == ShownMode::Local)
            m_pendingMoves.forgetAll();
    });
    connect(controls.Command4, &QPushButton::clicked, this, [this] { m_trafficDisplays.Command4_Click(); });
    connect(controls.Command5, &QPushButton::clicked, this, [this] { m_trafficDisplays.Command5_Click(); });
}
