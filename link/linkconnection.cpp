#include "link/linkconnection.h"

#include "link/controllerstate.h"
#include "link/pendingmoves.h"
#include "link/protocol/commands.h"
#include "platform/clientsocket.h"
#include "platform/operatorprompts.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

LinkConnection::LinkConnection(const Controls &controls, OperatorPrompts &prompts, ControllerState &state,
                               PendingMoves &pendingMoves, LinkTiming timing)
    : m_controls(controls)
    , m_prompts(prompts)
    , m_state(state)
    , m_pendingMoves(pendingMoves)
    , m_timing(timing)
{
}

void LinkConnection::cmdConnect_Click()
{
    m_controls.Label3->setText(QStringLiteral("Connecting"));
    m_controls.sockMain->close();
    m_pendingMoves.forgetAll();
    m_controls.sockMain->setRemoteHost(m_controls.txtHost->text());
    m_controls.sockMain->setRemotePort(m_controls.portField->text().toInt());
    m_controls.sockMain->connectToRemote();

    // The full wait, even when the unit accepts at once.
    ++m_connectWaits;
    waitProcessingEvents(m_timing.connectWait);
    --m_connectWaits;

    if (m_controls.sockMain->state() != ClientSocket::Connected) {
        m_controls.Label3->setText(QStringLiteral("Not connected"));
        return;
    }
    m_controls.Label3->setText(QStringLiteral("Connected"));
    for (Fader *fader : m_controls.Slider1)
        fader->setEnabled(true);
    m_state.clearRxBuffer();
    m_controls.sockMain->sendData(QByteArray::fromStdString(protocol::dumpCommand()));
    m_controls.Timer1->setInterval(m_timing.watchdogAfterConnect);
    m_controls.Timer1->stop();
    // A command outstanding on the link closed above can never be acknowledged now.
    m_state.channelReleased();
}

void LinkConnection::Timer1_Timer()
{
    m_controls.sockMain->close();
    m_pendingMoves.forgetAll();
    m_controls.Label3->setText(QStringLiteral("Not Connected"));
    m_controls.Timer1->stop();
    m_prompts.message(QStringLiteral("Lost connection to Remote\r\nPlease Re-connect"));
    m_state.channelReleased();
}

void LinkConnection::sockMain_ConnectionLost()
{
    // Shown as the watchdog shows a lost link, so the status never reads "Connected" over a
    // link that is gone. No message: nothing the operator did failed, and the next move asks
    // for Connect. Inside a connect wait the status stays "Connecting": the wait's own end
    // tells whether the link is up.
    m_pendingMoves.forgetAll();
    if (m_connectWaits == 0)
        m_controls.Label3->setText(QStringLiteral("Not Connected"));
    m_controls.Timer1->stop();
    m_state.channelReleased();
}

void LinkConnection::waitProcessingEvents(std::chrono::milliseconds wait)
{
    // A monotonic deadline: setting the wall clock back does not stretch the wait.
    const QDeadlineTimer deadline(wait, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        bool timeIsUp = false;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        QTimer::singleShot(remaining, Qt::PreciseTimer, &loop, [&] {
            timeIsUp = true;
            loop.quit();
        });
        loop.exec();
        // Only a quitting application ends the loop otherwise; then nothing is left to wait for.
        if (!timeIsUp)
            return;
    }
}
