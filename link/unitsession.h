#pragma once

#include "link/commandchannel.h"
#include "link/commandwriter.h"
#include "link/confirmedstate.h"
#include "link/controllerstate.h"
#include "link/controlmode.h"
#include "link/heldrequests.h"
#include "link/levelcommands.h"
#include "link/linkconnection.h"
#include "link/pendingmoves.h"
#include "link/replyhandling.h"
#include "link/sessionparts.h"
#include "link/shownstate.h"
#include "platform/clientsocket.h"
#include "platform/operatorprompts.h"
#include "update/updatetransfer.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class ImportedUpdate;

// How a session works its unit. The defaults are the window's; other front ends choose.
struct SessionOptions
{
    LinkTiming timing;
    ConnectWait connectWait = ConnectWait::Full;
    ReplyHandling::Reading replies = ReplyHandling::Reading::WindowTable;
    // How long a state dump may take once asked for; none: as long as the link lasts.
    std::optional<std::chrono::milliseconds> stateDumpTimeout;
    // How long an update may take no byte before its delivery is given up; none: never.
    std::optional<std::chrono::milliseconds> deliveryStallTime;

    // A session for a program without a person at it (a script, a service): each reply
    // waited for at most `timeout`, replies read from the byte stream, no full connect wait.
    static SessionOptions unattended(std::chrono::milliseconds timeout);
};

// One unit's link: the connection and its connect wait, the response watchdog, the one
// outstanding command, the held-back moves and the requests held behind a state request, the receive buffer and the reply assembly, the
// update transfer, and the unit's levels and mode as values: as shown (shown(), a move at
// once) and as the unit confirmed them (confirmed(), once it acknowledged or reported them).
// Every front end works a unit through one of these: it passes on what the operator does and
// shows what this signals.
class UnitSession : public QObject
{
    Q_OBJECT

public:
    using InLocal = LevelCommands::InLocal;
    using Delivery = UpdateTransfer::Delivery;

    explicit UnitSession(SessionOptions options = {}, QObject *parent = nullptr);

    // At start: levels at Off, mode not yet known, ready to send once a link is up.
    void load();

    // Connect: closes whatever was open and connects to `host` and `port` (the port field's
    // text: a whole number).
    void connectTo(const QString &host, const QString &port);
    void connectTo(const QString &host, quint16 port);
    // The operator moved a fader to `position` (0 top, down to Off); index 0 is channel 1.
    void moveLevel(int index, int position, InLocal inLocal = InLocal::Refuse);
    // A level set by the program itself (a scene recall): shown and sent as a move is, but no
    // operator's move.
    void setLevel(int index, int position, InLocal inLocal = InLocal::Refuse);
    void changeMode(protocol::Mode mode);
    // A level asked for by a client that does not watch the unit (a service), once the
    // caller has checked the link and the mode: held while a state request is outstanding
    // (the latest position of each channel, in the order first asked) and sent once its dump is
    // applied; otherwise a move as the operator's, except that nothing is sent when the unit
    // confirmed that level already and no command is outstanding.
    void requestLevel(int index, int position);
    // A mode asked for by such a client: held while a command or a state request is
    // outstanding (the latest asked) and sent once the unit is free; sent only when it is not
    // the mode the unit confirmed.
    void requestMode(protocol::Mode mode);
    // The traffic displays' Clear buttons.
    void clearSentCommand();
    void clearReply();
    // Asks the unit for its state outside any connect.
    void askForState();
    void sendUpdate(const ImportedUpdate &update);
    // An update another controller sends through this session, passed on frame by frame as it
    // comes: from beginRelay() until endRelay() level and mode commands are held back (as behind
    // an outstanding command) and sent once it is over, and no state request goes out.
    void beginRelay();
    void relayFrames(const QByteArray &frames);
    void endRelay();
    bool relaying() const { return m_state.relaying(); }
    // Bytes written that the unit's host has not yet taken (see ClientSocket::undeliveredBytes()).
    qint64 undeliveredBytes() const { return m_sockMain.undeliveredBytes(); }
    // Drops the link at once.
    void close();
    // Ends the link once every queued byte has gone out, leaving the unit what it has yet to read.
    void endGracefully();

    bool isConnected() const { return m_sockMain.state() == ClientSocket::Connected; }
    // Where the last connect went, as it was given: the host text and the port.
    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    // Connected, and no command awaits its acknowledgement.
    bool isFree() const { return isConnected() && m_channel.isFree(); }
    // A level of this channel (index 0 to 5), or the mode, is still on its way to the unit: held
    // back, or sent and not yet acknowledged. Once not, the unit has acknowledged the last one
    // asked for, or it was not sent because the unit held it already (or shows Local).
    bool levelUnderway(int index) const;
    bool modeUnderway() const;
    // The unit was asked for its state (at connect or by askForState()) and its dump has not
    // come yet.
    bool stateRequested() const { return m_stateRequested; }
    const ShownState &shown() const { return m_shown; }
    const ConfirmedState &confirmed() const { return m_confirmed; }
    const ControllerState &state() const { return m_state; }
    // The components, by the names of the window's design: for the window and its tests.
    ClientSocket &sockMain() { return m_sockMain; }
    QTimer &Timer1() { return m_Timer1; }
    const UpdateTransfer &transfer() const { return m_transfer; }
    // Read from the byte stream: the last bytes that began no reply.
    QByteArray unrecognised() const { return m_replies.unrecognised(); }

signals:
    // A message the operator must see and close before the session goes on; a front end
    // without a person to tell simply leaves it unconnected.
    void operatorMessage(const QString &text);
    void connected();
    // The operator moved this fader (index 0 to 5), in any front end of this session.
    void levelMovedByOperator(int index);
    void connectFailed(const QString &why);
    void lost(const QString &why);
    // Every command the session puts on the wire, told once its bytes are written, with what
    // kind it is (an update's frames in one); and every chunk the unit sends.
    void commandSent(const QByteArray &bytes, CommandKind kind);
    void chunkReceived(const QByteArray &chunk);
    // Replies as applied.
    void acknowledged();
    void modeReported(protocol::Mode mode);
    void stateDumpApplied(const protocol::StateDump &dump);
    // A state dump did not come within its timeout.
    void stateDumpMissing();
    void deliveryStarted(qint64 total);
    void deliveryProgress(qint64 delivered);
    void deliveryEnded(UnitSession::Delivery how, qint64 delivered);

private:
    // Hands the session's messages to whoever listens, modal or not.
    class Prompts final : public OperatorPrompts
    {
    public:
        explicit Prompts(UnitSession &session)
            : m_session(session)
        {
        }
        void message(const QString &text) override { emit m_session.operatorMessage(text); }
        QString openFile(const OpenFileRequest &) override { return {}; }

    private:
        UnitSession &m_session;
    };

    void sockMain_DataArrival();
    void stateAsked();
    // Nothing asked for is outstanding on a link that is gone or new.
    void forgetRequests();
    void sendHeldRequests();
    void sendHeldMode();
    void sendRequestedLevel(int index, int position);

    SessionOptions m_options;
    QString m_host;
    int m_port = 0;
    Prompts m_prompts{*this};
    ClientSocket m_sockMain;
    CommandWriter m_writer{m_sockMain};
    QTimer m_Timer1;
    QTimer m_stateDumpWait;
    ControllerState m_state;
    ShownState m_shown;
    ConfirmedState m_confirmed;
    PendingMoves m_pendingMoves;
    HeldRequests m_held;
    bool m_stateRequested = false;
    SessionParts m_parts{m_sockMain, m_writer, m_Timer1, m_shown, m_prompts, m_state, m_pendingMoves};
    CommandChannel m_channel;
    LinkConnection m_connection;
    ReplyHandling m_replies;
    LevelCommands m_levels;
    ControlMode m_mode;
    UpdateTransfer m_transfer;
};
