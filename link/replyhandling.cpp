#include "link/replyhandling.h"

#include "link/controllerstate.h"
#include "link/modebuttons.h"
#include "link/pendingmoves.h"
#include "platform/clientsocket.h"

#include <QLineEdit>
#include <QTimer>

ReplyHandling::ReplyHandling(ClientSocket &sockMain, QTimer &Timer1, QLineEdit *Text2, const Faders &Slider1,
                             ModeButtons &modeButtons, ControllerState &state, PendingMoves &pendingMoves,
                             std::function<void()> channelFreed)
    : m_sockMain(sockMain)
    , m_Timer1(Timer1)
    , m_Text2(Text2)
    , m_Slider1(Slider1)
    , m_modeButtons(modeButtons)
    , m_state(state)
    , m_pendingMoves(pendingMoves)
    , m_channelFreed(std::move(channelFreed))
{
}

void ReplyHandling::sockMain_DataArrival()
{
    const QByteArray chunk = m_sockMain.getData();
    protocol::Assembly assembly = protocol::assembleReply(m_state.rxBuffer(), chunk.toStdString());
    const QString shown = QString::fromLatin1(QByteArray::fromStdString(assembly.shown));

    const bool acknowledged = std::holds_alternative<protocol::Acknowledgement>(assembly.reply);
    if (acknowledged) {
        m_Timer1.stop();
        m_state.acknowledged();
        m_Text2->setText(shown);
    } else if (const auto *report = std::get_if<protocol::ModeReport>(&assembly.reply)) {
        m_modeButtons.show(report->mode);
        m_Text2->setText(shown);
    } else if (const auto *dump = std::get_if<protocol::StateDump>(&assembly.reply)) {
        // Stops the watchdog but releases nothing: only "X" answers a command.
        m_Text2->setText(shown);
        m_Timer1.stop();
        ApplyStateDump(*dump);
    }
    m_state.keepRxBuffer(std::move(assembly.buffer));
    if (acknowledged)
        m_channelFreed();
}

void ReplyHandling::ApplyStateDump(const protocol::StateDump &dump)
{
    // Positions set from here raise no scroll, and nothing is sent while updating besides.
    const ControllerState::ApplyingStateDump applying(m_state);
    for (std::size_t index = 0; index < m_Slider1.size(); ++index) {
        if (const auto position = dump.positions[index]) {
            m_Slider1[index]->setPosition(*position);
            m_pendingMoves.stateDumpSet(static_cast<int>(index), *position);
        }
    }
    m_modeButtons.show(dump.mode);
}
