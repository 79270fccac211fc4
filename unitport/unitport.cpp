/*
 * Offers one unit's link to TCP controllers and keeps the shared state they are measured against.
 * It counts level and mode commands sent, the acknowledgements read and the state dumps applied.
 * Each session event bumps a count and asks every controller to look again through schedule(). It
 * also hands the relayed update to one controller at a time. A 5 ms watch polls the session's
 * undelivered bytes to pace the owner, notice a stall and end a drain. When the link goes down,
 * all relay state is cleared and every controller is closed.
 */
#include "unitport/unitport.h"

#include "platform/receivebuffer.h"
#include "room/unitlink.h"
#include "unitport/controllerconnection.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

// How often a relayed update's delivery is looked at: no event tells when the unit's host has
// taken bytes.
constexpr std::chrono::milliseconds RelayLook{5};

// Level settings give their fader index. Every other setting gives ModeKey, the key after the
// levels, so a controller can match an acknowledgement to the kind of command it is waiting on.
int keyOf(const protocol::Setting &setting)
{
    if (const auto *level = std::get_if<protocol::LevelSetting>(&setting))
        return level->faderIndex;
    return ControllerConnection::ModeKey;
}

} // namespace

UnitPort::UnitPort(UnitLink &link, SenderCheck allowed, UnitPortLimits limits, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_allowed(std::move(allowed))
    , m_limits(limits)
{
    m_relayWatch.setInterval(RelayLook);
    m_relayWatch.setTimerType(Qt::PreciseTimer);
    connect(&m_relayWatch, &QTimer::timeout, this, &UnitPort::watchRelay);
    connect(&m_server, &QTcpServer::newConnection, this, &UnitPort::accept);
    connect(&link, &UnitLink::linkChanged, this, &UnitPort::linkChanged);

    UnitSession &session = link.session();
    // Only level and mode commands are counted, so that command n and acknowledgement n pair up.
    // Commands of any other kind still make every controller look again.
    connect(&session, &UnitSession::commandSent, this, [this](const QByteArray &, CommandKind kind) {
        if (kind == CommandKind::Level || kind == CommandKind::Mode)
            ++m_commandsSent;
        scheduleAll();
    });
    // Each controller gets the running count with the key. A request marked at handing time can
    // then tell whether this acknowledgement is the one answering it.
    connect(&session.confirmed(), &ConfirmedState::settingAcknowledged, this, [this](const protocol::Setting &setting) {
        ++m_acknowledged;
        for (ControllerConnection *controller : m_controllers)
            controller->acknowledgementRead(m_acknowledged, keyOf(setting));
        scheduleAll();
    });
    // Controllers waiting on a state request compare this count with the mark they took when
    // handing it.
    connect(&session, &UnitSession::stateDumpApplied, this, [this] {
        ++m_dumpsApplied;
        scheduleAll();
    });
    connect(&session, &UnitSession::modeReported, this, [this](protocol::Mode mode) {
        // A controller may be closed on the way (it reads nothing): the list changes meanwhile.
        const std::vector<ControllerConnection *> controllers = m_controllers;
        for (ControllerConnection *controller : controllers)
            controller->passModeReport(mode);
    });
    // Whoever changed it: each controller that believes otherwise is told once it is quiet.
    connect(&session.confirmed(), &ConfirmedState::levelChanged, this, &UnitPort::scheduleAll);
    connect(&session.confirmed(), &ConfirmedState::modeChanged, this, &UnitPort::scheduleAll);
    connect(&session, &UnitSession::acknowledged, this, &UnitPort::scheduleAll);
}

// m_controllers is emptied before any delete, so no loop over it can reach a controller that is
// being deleted.
UnitPort::~UnitPort()
{
    m_server.close();
    const std::vector<ControllerConnection *> controllers = std::exchange(m_controllers, {});
    for (ControllerConnection *controller : controllers)
        delete controller;
}

// The receive buffer is set on the listening socket before any controller has been accepted from
// it. The failure text names the unit, the address, the port and the server's error.
QString UnitPort::listen(const QHostAddress &address, quint16 port)
{
    if (m_server.listen(address, port)) {
        setReceiveBuffer(m_server.socketDescriptor(), m_limits.receiveBuffer);
        return {};
    }
    return QStringLiteral("cannot take up the unit port of %1 on %2 port %3: %4")
        .arg(m_link.unit().name, address.toString())
        .arg(port)
        .arg(m_server.errorString());
}

void UnitPort::accept()
{
    // Takes every pending connection in one signal. The checks run in this order: sender, link,
    // total count, count per address, and the first that fails gives the reason. Loopback peers
    // always pass the sender check. Without a SenderCheck, only loopback peers pass. Example: with
    // the limit at 16 and 16 connected, the next peer is told "16 controllers already".
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        QString refused;
        if (!peer.isLoopback() && !(m_allowed && m_allowed(peer)))
            refused = QStringLiteral("not an allowed sender");
        else if (!m_link.isUp())
            refused = QStringLiteral("the unit is not connected");
        else if (static_cast<int>(m_controllers.size()) >= m_limits.controllers)
            refused = QStringLiteral("%1 controllers already").arg(m_limits.controllers);
        else if (std::count_if(m_controllers.begin(), m_controllers.end(),
                               [&peer](ControllerConnection *c) { return c->peerAddress() == peer; })
                 >= m_limits.controllersPerAddress)
            refused = QStringLiteral("%1 controllers from that address already").arg(m_limits.controllersPerAddress);
        if (!refused.isEmpty()) {
            // Closed as a unit that is not there closes: nothing is read or written.
            socket->abort();
            socket->deleteLater();
            emit logLine(QStringLiteral("unit port: refused %1: %2").arg(peer.toString(), refused));
            continue;
        }
        // Created without a parent: the port owns it through m_controllers, and it is deleted by
        // the destructor or by removeController.
        auto *controller = new ControllerConnection(socket, *this);
        m_controllers.push_back(controller);
        connect(controller, &ControllerConnection::logLine, this, &UnitPort::logLine);
        connect(controller, &ControllerConnection::closed, this,
                [this](ControllerConnection *closed, const QString &why) {
                    emit logLine(QStringLiteral("unit port: controller %1 gone: %2").arg(closed->peerName(), why));
                    removeController(closed);
                });
        emit logLine(QStringLiteral("unit port: controller %1 connected").arg(controller->peerName()));
    }
}

// Called from the controller's own closed signal, hence deleteLater. An owner that is not draining
// frees the relay at once. A draining relay is freed later by watchRelay.
void UnitPort::removeController(ControllerConnection *controller)
{
    m_controllers.erase(std::remove(m_controllers.begin(), m_controllers.end(), controller), m_controllers.end());
    if (m_relayOwner == controller) {
        // Its update ended with it (relayBroken came first); the drain goes on without it.
        m_relayOwner = nullptr;
        if (!m_relayDraining)
            releaseRelay();
    }
    controller->deleteLater();
    scheduleAll();
}

// The relay state is dropped without releaseRelay, so endRelay is not called on a link that is
// gone. Setting the acknowledged count to the sent count keeps the pairing for later commands.
// Example: 10 sent and 8 acknowledged when the link drops; the count becomes 10, so command 11 is
// answered by acknowledgement 11.
void UnitPort::linkChanged(bool up)
{
    if (up)
        return;
    // As the unit itself would: its going away ends every connection to it.
    m_relayWatch.stop();
    m_relayOwner = nullptr;
    m_relayDraining = false;
    closeAll(QStringLiteral("the unit's link went down"));
    m_acknowledged = m_commandsSent;
}

// Works on a copy, because close() leads through the closed signal to removeController, which
// edits the list.
void UnitPort::closeAll(const QString &why)
{
    const std::vector<ControllerConnection *> controllers = m_controllers;
    for (ControllerConnection *controller : controllers)
        controller->close(why);
}

void UnitPort::scheduleAll()
{
    for (ControllerConnection *controller : m_controllers)
        controller->schedule();
}

// While draining, the relay is busy even for the controller that owned it.
bool UnitPort::relayBusyFor(const ControllerConnection *controller) const
{
    return (m_relayOwner != nullptr && m_relayOwner != controller) || m_relayDraining;
}

// The first frames claim the relay: the session begins relaying, the undelivered count is taken as
// the baseline and the watch starts. Frames that follow only add to the session's relay.
void UnitPort::relayFrames(ControllerConnection &controller, const QByteArray &frames)
{
    UnitSession &session = m_link.session();
    if (m_relayOwner == nullptr) {
        m_relayOwner = &controller;
        session.beginRelay();
        m_relayLastUndelivered = session.undeliveredBytes();
        m_relayProgress.start();
        m_relayWatch.start();
        emit logLine(QStringLiteral("unit port: passing on an update from %1").arg(controller.peerName()));
    }
    session.relayFrames(frames);
}

// Frames from a controller that does not own the relay end nothing.
void UnitPort::relayFinished(ControllerConnection &controller)
{
    if (m_relayOwner != &controller)
        return;
    emit logLine(QStringLiteral("unit port: update from %1 passed on whole").arg(controller.peerName()));
    releaseRelay();
}

// The owner keeps the relay while it drains. m_relayDrained is invalidated so the pause is timed
// only from the moment every byte has been taken.
void UnitPort::relayBroken(ControllerConnection &controller)
{
    if (m_relayOwner != &controller || m_relayDraining)
        return;
    emit logLine(QStringLiteral("unit port: update from %1 ended without its end record; the unit's link waits "
                                "for the unit to end it")
                     .arg(controller.peerName()));
    m_relayDraining = true;
    m_relayDrained.invalidate();
}

qint64 UnitPort::relayUndelivered() const { return m_link.session().undeliveredBytes(); }

// Progress counts as made whenever the undelivered bytes shrink or reach zero. A stall is only
// possible while bytes wait. Example: with relayStall at 2000 ms and the count stuck at 300 bytes
// for 2 s, the link is dropped, and linkChanged then closes every controller.
void UnitPort::watchRelay()
{
    const qint64 undelivered = relayUndelivered();
    if (undelivered < m_relayLastUndelivered || undelivered == 0)
        m_relayProgress.start();
    m_relayLastUndelivered = undelivered;
    if (undelivered > 0 && m_relayProgress.elapsed() >= m_limits.relayStall.count()) {
        const QString why = QStringLiteral("the unit took no byte of an update for %1 ms").arg(m_limits.relayStall.count());
        emit logLine(QStringLiteral("unit port: %1").arg(why));
        m_link.dropLink(why);
        return;
    }
    // Any new undelivered byte restarts the drain. Example: with updatePause at 500 ms, the relay
    // is freed at the first look more than 500 ms after the last byte was taken, to within the 5
    // ms watch.
    if (m_relayDraining) {
        if (undelivered > 0) {
            m_relayDrained.invalidate();
            return;
        }
        // Taken whole: the unit ends the update once its pause has passed.
        if (!m_relayDrained.isValid())
            m_relayDrained.start();
        if (m_relayDrained.elapsed() > m_limits.updatePause.count())
            releaseRelay();
        return;
    }
    // Below the window the owner is asked to look again, so it reads its controller's next bytes
    // only at the unit's pace.
    if (m_relayOwner != nullptr && undelivered < m_limits.relayWindow)
        m_relayOwner->schedule();
}

// scheduleAll lets controllers that waited on the busy relay take their turn.
void UnitPort::releaseRelay()
{
    m_relayWatch.stop();
    m_relayOwner = nullptr;
    m_relayDraining = false;
    m_link.session().endRelay();
    scheduleAll();
}
