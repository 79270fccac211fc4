#pragma once

#include "link/protocol/mode.h"
#include "unitport/unitportlimits.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ControllerConnection;
class UnitLink;

// One unit of the room offered to other controllers on a TCP port of its own, speaking the
// unit's side of its protocol: any number of controllers (the window, klv640ctl, ones we did not
// write) share the unit through the service's one link to it, each seeing what the unit would
// send it. Accepts only while the unit is up; the unit going away closes every controller.
class UnitPort : public QObject
{
    Q_OBJECT

public:
    using SenderCheck = std::function<bool(const QHostAddress &)>;

    UnitPort(UnitLink &link, SenderCheck allowed, UnitPortLimits limits = {}, QObject *parent = nullptr);
    ~UnitPort() override;

    // Empty when listening, else why not.
    QString listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    UnitLink &link() { return m_link; }
    const UnitPortLimits &limits() const { return m_limits; }
    int controllerCount() const { return static_cast<int>(m_controllers.size()); }

    // Level and mode commands the unit's session has put on the wire, and acknowledgements it
    // has read, counted alike: the acknowledgement counted n answers the command counted n.
    std::uint64_t commandsSent() const { return m_commandsSent; }
    // State dumps the unit has sent, counted.
    std::uint64_t dumpsApplied() const { return m_dumpsApplied; }

    // The relayed update: one controller's at a time. begin returns false while another's is on.
    bool relayBusyFor(const ControllerConnection *controller) const;
    void relayFrames(ControllerConnection &controller, const QByteArray &frames);
    // Its end-of-file record is through: the link is free at once.
    void relayFinished(ControllerConnection &controller);
    // It ended without one (a pause, the controller gone): the link is free once the unit has
    // taken every byte and had its pause.
    void relayBroken(ControllerConnection &controller);
    qint64 relayUndelivered() const;

signals:
    void logLine(const QString &line);
    // Each acknowledgement the unit sent, with its count (see commandsSent()).
    void settingAcknowledged(std::uint64_t count, int key);

private:
    void accept();
    void linkChanged(bool up);
    void closeAll(const QString &why);
    void scheduleAll();
    void watchRelay();
    void releaseRelay();
    void removeController(ControllerConnection *controller);

    UnitLink &m_link;
    SenderCheck m_allowed;
    UnitPortLimits m_limits;
    QTcpServer m_server;
    std::vector<ControllerConnection *> m_controllers;
    std::uint64_t m_commandsSent = 0;
    std::uint64_t m_acknowledged = 0;
    std::uint64_t m_dumpsApplied = 0;

    ControllerConnection *m_relayOwner = nullptr;
    bool m_relayDraining = false; // the update is over; the unit has yet to take it all
    QTimer m_relayWatch;
    QElapsedTimer m_relayProgress; // since the unit last took a byte of it
    qint64 m_relayLastUndelivered = 0;
    QElapsedTimer m_relayDrained; // since every byte was taken, while draining
};
