#pragma once

#include "link/protocol/levelscale.h"
#include "link/protocol/mode.h"
#include "link/protocol/texts.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>

// What a front end shows of one unit: the link status, the six fader positions, the mode and
// the last command sent and reply taken. Each value has this one owner; every change is a
// named transition here and is signalled, so a front end only binds and never reads back.
class ShownState : public QObject
{
    Q_OBJECT

public:
    using Levels = std::array<int, protocol::Channels>;

    explicit ShownState(QObject *parent = nullptr);

    protocol::LinkStatus linkStatus() const { return m_linkStatus; }
    // Fader positions, index 0 to 5 for channels 1 to 6.
    int level(int index) const { return m_levels[static_cast<std::size_t>(index)]; }
    const Levels &levels() const { return m_levels; }
    // The mode the unit last reported or the operator last chose; none yet after start-up.
    std::optional<protocol::Mode> mode() const { return m_mode; }
    // Level commands are refused while this holds.
    bool showsLocal() const { return m_mode == protocol::Mode::Local; }
    QString sentCommand() const { return m_sentCommand; }
    QString reply() const { return m_reply; }

    void showLinkStatus(protocol::LinkStatus status);
    // A fader moved by the operator, or set from the unit's state dump.
    void showLevel(int index, int position);
    void showMode(protocol::Mode mode);
    void showModeNotYetKnown();
    void showSentCommand(const QString &command);
    void showReply(const QString &reply);

signals:
    void linkStatusChanged(protocol::LinkStatus status);
    void levelChanged(int index, int position);
    void modeChanged(std::optional<protocol::Mode> mode);
    void sentCommandChanged(const QString &command);
    void replyChanged(const QString &reply);

private:
    protocol::LinkStatus m_linkStatus = protocol::LinkStatus::NotConnected;
    Levels m_levels;
    std::optional<protocol::Mode> m_mode;
    // The displays' texts at start.
    QString m_sentCommand = QStringLiteral("0");
    QString m_reply = QStringLiteral("0");
};
