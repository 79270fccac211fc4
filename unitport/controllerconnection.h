#pragma once

#include "link/protocol/controllerinput.h"
#include "link/protocol/replies.h"
#include "unitport/pacedwriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <optional>

class UnitPort;

// One controller on a unit port, answered as the unit would answer it. Its commands are taken
// one at a time, in order, through the unit's session like every other front end's, and each
// is answered once the unit has done it; its update is passed on at the unit's pace; what
// changes by any other way in reaches it as an unasked state dump, once it is quiet.
class ControllerConnection : public QObject
{
    Q_OBJECT

public:
    // Keys of what a command sets, as the port counts acknowledgements: 0 to 5 the channels'
    // levels, then the mode.
    static constexpr int ModeKey = protocol::Channels;

    ControllerConnection(QTcpSocket *socket, UnitPort &port, QObject *parent = nullptr);
    ~ControllerConnection() override;

    QString peerName() const { return m_peerName; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    // Looks again at what waits: the unit's session moved on, or a relay ended.
    void schedule();
    // The unit's unasked mode report, passed on as it came.
    void passModeReport(protocol::Mode mode);
    // The unit acknowledged a command of this key, counted n (UnitPort::commandsSent()).
    void acknowledgementRead(std::uint64_t count, int key);
    // Closes at once; the unit is left as it is.
    void close(const QString &why);

signals:
    void closed(ControllerConnection *connection, const QString &why);
    void logLine(const QString &line);

private:
    struct Request
    {
        std::variant<protocol::StateRequest, protocol::LevelSetting, protocol::Mode> command;
        bool handed = false;
        // What the port had counted when the request was handed: commands sent, or dumps.
        std::uint64_t mark = 0;
        bool answered = false;
    };
    // What this controller believes of the unit: what it was told and what it asked for.
    struct View
    {
        protocol::StateDump state{};
        bool modeKnown = false;
        bool doubt = false; // an unasked dump may have crossed its command: tell it again
    };

    void work();
    void readInput();
    void takePieces(const std::vector<protocol::ControllerInput::Piece> &pieces);
    void takeCommand(const std::string &line);
    void updateEnded(const std::string &why);
    void answerRequests();
    bool answer(Request &request);
    void reply(const std::string &bytes);
    void offerUnaskedDump();
    bool viewIsCurrent() const;
    void checkOutput();
    protocol::StateDump unitState() const;
    void ended();

    UnitPort &m_port;
    QPointer<QTcpSocket> m_socket;
    QString m_peerName;
    QHostAddress m_peerAddress;
    protocol::ControllerInput m_input;
    PacedWriter m_writer;
    std::deque<Request> m_requests;
    View m_view;
    // The last unasked dump sent, until the controller's next command: that command may have
    // been sent before the dump arrived.
    std::optional<protocol::StateDump> m_unaskedInFlight;
    QElapsedTimer m_lastActivity;
    QTimer m_later;            // a look once the quiet time or the output watch is due
    QTimer m_updatePause;      // no byte of an update for the unit's pause
    QTimer m_partialCommand;   // a command begun and not ended
    bool m_relaying = false;   // this controller's update holds the unit's link
    bool m_scheduled = false;
    bool m_working = false; // in work(), which the session's signals must not enter again
    bool m_closing = false;
    qint64 m_stuckOutput = -1; // what was not yet taken at the last look
    QElapsedTimer m_outputStuckSince;
    bool m_skippedLogged = false;
    qint64 m_skippedBytes = 0;
};
