#include "link/linkconnection.h"

#include "link/commandwriter.h"
#include "link/controllerstate.h"
#include "link/pendingmoves.h"
#include "link/protocol/commands.h"
#include "link/protocol/texts.h"
#include "link/shownstate.h"
#include "platform/clientsocket.h"
#include "platform/latin1text.h"
#include "platform/operatorprompts.h"

#include <QDeadlineTimer>
#include <QEventLoop>

using protocol::LinkStatus;

LinkConnection::LinkConnection(const SessionParts &parts, LinkTiming timing, ConnectWait wait)
    : m_parts(parts)
    , m_timing(timing)
    , m_wait(wait)
{
    m_connectDeadline.setSingleShot(true);
    connect(&m_connectDeadline, &QTimer::timeout, this, &LinkConnection::connectWaitOver);
    connect(&m_parts.sockMain, &ClientSocket::connected, this, &LinkConnection::sockMain_Connected);
    connect(&m_parts.sockMain, &ClientSocket::connectionFailed, this, &LinkConnection::sockMain_ConnectionFailed);
    connect(&m_parts.sockMain, &ClientSocket::connectionLost, this, &LinkConnection::sockMain_ConnectionLost);
}

void LinkConnection::connectTo(const QString &host, const QString &port)
{
    m_parts.shown.showLinkStatus(LinkStatus::Connecting);
    m_connectDeadline.stop();
    m_parts.sockMain.close();
    m_parts.pendingMoves.forgetAll();
    m_parts.sockMain.setRemoteHost(host);
    m_parts.sockMain.setRemotePort(port.toInt());
    m_parts.sockMain.connectToRemote();

    if (m_wait == ConnectWait::UntilConnected) {
        m_connectDeadline.start(m_timing.connectWait);
        return;
    }
    // The full wait, even when the unit accepts at once.
    ++m_connectWaits;
    waitProcessingEvents(m_timing.connectWait);
    --m_connectWaits;
    finishConnect();
}

void LinkConnection::finishConnect()
{
    if (m_parts.sockMain.state() != ClientSocket::Connected) {
        m_parts.shown.showLinkStatus(LinkStatus::ConnectFailed);
        emit connectFailed(QStringLiteral("not connected: %1").arg(m_parts.sockMain.errorString()));
        return;
    }
    m_parts.shown.showLinkStatus(LinkStatus::Connected);
    m_parts.state.clearRxBuffer();
    m_parts.writer.write(CommandKind::StateRequest, QByteArray::fromStdString(protocol::dumpCommand()));
    m_parts.Timer1.setInterval(m_timing.watchdogAfterConnect);
    m_parts.Timer1.stop();
    // A command outstanding on the link closed above can never be acknowledged now.
    m_parts.state.channelReleased();
    emit stateAsked();
    emit connected();
}

void LinkConnection::sockMain_Connected()
{
    if (m_connectDeadline.isActive()) {
        m_connectDeadline.stop();
        finishConnect();
    }
}

void LinkConnection::connectWaitOver()
{
    m_parts.sockMain.close();
    m_parts.shown.showLinkStatus(LinkStatus::ConnectFailed);
    emit connectFailed(QStringLiteral("not connected within %1 ms").arg(m_timing.connectWait.count()));
}

void LinkConnection::sockMain_ConnectionFailed()
{
    if (!m_connectDeadline.isActive())
        return;
    m_connectDeadline.stop();
    m_parts.shown.showLinkStatus(LinkStatus::ConnectFailed);
    emit connectFailed(QStringLiteral("not connected: %1").arg(m_parts.sockMain.errorString()));
}

void LinkConnection::sockMain_ConnectionLost()
{
    // Shown as the watchdog shows a lost link, so the status never reads "Connected" over a
    // link that is gone. No message: nothing the operator did failed, and the next move asks
    // for Connect. Inside a connect wait the status stays "Connecting": the wait's own end
    // tells whether the link is up.
    m_parts.pendingMoves.forgetAll();
    if (m_connectWaits == 0)
        m_parts.shown.showLinkStatus(LinkStatus::NotConnected);
    m_parts.Timer1.stop();
    m_parts.state.channelReleased();
    emit lost(QStringLiteral("connection closed (%1)").arg(m_parts.sockMain.errorString()));
}

void LinkConnection::Timer1_Timer()
{
    m_parts.sockMain.close();
    m_parts.pendingMoves.forgetAll();
    m_parts.shown.showLinkStatus(LinkStatus::NotConnected);
    m_parts.Timer1.stop();
    m_parts.prompts.message(latin1Text(protocol::message::LostConnection));
    m_parts.state.channelReleased();
    emit lost(QStringLiteral("no acknowledgement within %1 ms").arg(m_parts.Timer1.interval()));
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
