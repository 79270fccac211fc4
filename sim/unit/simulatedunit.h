#pragma once

#include "sim/unit/controlmode.h"
#include "sim/unit/inputframer.h"
#include "sim/unit/readpacer.h"
#include "sim/unit/replypacer.h"
#include "sim/unit/unitfaults.h"
#include "sim/unit/unitlimits.h"
#include "sim/unit/updatereceiver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <array>

class QTcpSocket;

namespace sim {

// The mixer unit's side of the wire: six levels and a control mode, answered over TCP to one
// controller at a time (a new connection replaces the old one), an update receiver, a front
// panel, and named faults to misbehave with.
class SimulatedUnit : public QObject
{
    Q_OBJECT

public:
    using Levels = std::array<int, ChannelCount>; // channel 1 first

    // The three characters after "d" in a state dump; the controller does not look at them.
    static inline const QByteArray DumpFiller = QByteArrayLiteral("000");

    explicit SimulatedUnit(QObject *parent = nullptr);
    ~SimulatedUnit() override;

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return m_server.errorString(); }
    // Stops listening and drops the controller.
    void stop();

    Levels levels() const { return m_levels; }
    // Positions are clamped to 0..52.
    void setLevels(const Levels &levels);
    ControlMode mode() const { return m_mode; }
    void setMode(ControlMode mode) { m_mode = mode; }

    UnitFaults faults() const { return m_faults; }
    void setFaults(const UnitFaults &faults);
    // The pause the unit keeps between two writes, so that they arrive as separate chunks.
    void setWritePauseMs(int pauseMs);
    // How long the stream must stay quiet before an update without end record is over.
    void setUpdatePauseMs(int pauseMs);
    // Where each received update is written as Intel HEX; empty: nowhere.
    void setUpdateFile(const QString &path) { m_updateFile = path; }
    // Bytes per second the unit takes off its connection; 0: all as they come.
    void setReadRate(int bytesPerSecond) { m_readPacer.setRate(bytesPerSecond); }
    // The receive buffer of each connection taken up, in bytes; 0: the system's default.
    void setReceiveBufferSize(int bytes) { m_receiveBufferSize = bytes; }
    // The largest TCP segment the unit announces, as a unit on Ethernet does (1460); 0: the
    // system's choice, which on loopback is near 64 KiB. Takes effect at listen().
    void setSegmentSize(int bytes) { m_segmentSize = bytes; }

    bool hasController() const;
    // "d", the filler, six position characters (48 + position) and the mode character.
    QByteArray stateDump() const;

    // Someone at the unit switches the mode: the unit reports its new mode to the controller.
    void frontPanelToggle();

signals:
    // One line per exchange or event, for a log.
    void logLine(const QString &line);
    void controllerConnected();
    void levelChanged(int channel, int position);
    void modeChanged(sim::ControlMode mode);
    // Every write to the controller, as it went out.
    void wrote(const QByteArray &bytes);
    void inputSkipped(const QByteArray &bytes, const QString &reason);
    void updateReceived(const sim::UpdateReport &report);
    // Bytes the unit took off its connection in one read.
    void taken(qint64 bytes);

private:
    void acceptConnections();
    void takeUp(QTcpSocket *socket);
    void dropController(const QString &why);
    void readFromController();
    // What may be read now: all that is waiting, up to the stall fault's limit.
    qint64 readableBytes() const;
    void takeInput(qint64 count);
    void handlePieces(const QList<InputFramer::Piece> &pieces);
    void handleCommandLine(const QByteArray &line);
    void finishUpdate(const QString &ending);
    // Hands a reply to the pacer (or holds it, with the join fault) and says so in the log line.
    void reply(const QByteArray &bytes, int delayMs, QString &logged, const QString &what = QStringLiteral("reply"));
    void log(const QString &line) { emit logLine(line); }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_controller;
    QString m_controllerName;
    InputFramer m_framer;
    UpdateReceiver m_updateReceiver;
    ReplyPacer m_pacer;
    ReadPacer m_readPacer;
    QTimer m_updatePause;

    Levels m_levels{};
    ControlMode m_mode = ControlMode::Remote;
    UnitFaults m_faults;
    QString m_updateFile;
    int m_receiveBufferSize = 0;
    int m_segmentSize = 0;
    QByteArray m_heldReply; // waiting for the next reply, with the join fault
    int m_commandCount = 0;
    qint64 m_bytesTaken = 0; // of this connection, for the stall fault
    qint64 m_bytesRead = 0;  // of this connection, for the close fault
};

} // namespace sim
