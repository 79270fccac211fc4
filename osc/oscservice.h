#pragma once

#include "osc/format/message.h"
#include "osc/format/requests.h"
#include "osc/oscsender.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class OscTransport;
class Room;
class UnitLink;

// The service's OSC address space bound to the room: requests go to the units' links (and to
// the room for scenes, cues and undo), answers to their sender, and every change of a unit to
// the subscribers. Bad input is answered with /klv640/error (at most a few a second to one
// sender) and counted, never sent to a unit.
class OscService : public QObject
{
    Q_OBJECT

public:
    // How a packet ended, for the count by result.
    enum class Result { Ok, Malformed, Invalid, Refused, NotAllowed };
    using Counter = std::function<void(Result)>;
    using Allowed = std::function<bool(const QHostAddress &)>;

    OscService(Room &room, OscTransport &transport, Allowed allowed, Counter count, QObject *parent = nullptr);

    int subscriberCount() const { return static_cast<int>(m_subscribers.size()); }

signals:
    void logLine(const QString &line);

private:
    struct Subscriber
    {
        OscSender to;
        QDeadlineTimer until;
    };
    struct ErrorBudget
    {
        QDeadlineTimer window;
        int sent = 0;
    };

    void packet(const OscSender &from, const std::string &bytes);
    void apply(const OscSender &from, const osc::Message &message);
    void request(const OscSender &from, const osc::Request &request);
    std::vector<UnitLink *> unitsNamed(const OscSender &from, const std::string &pattern);
    void sceneDone(const OscSender &from, bool ok, const QString &text);
    void refuse(const OscSender &from, const QString &reason, Result result = Result::Invalid);
    // The unit's link, then (while it is up) its mode and levels as the unit confirmed them.
    static std::vector<std::string> stateOf(const UnitLink &link);
    void answerState(const OscSender &to, UnitLink &link);
    void feedBack(const std::string &packet);
    void bindFeedback(UnitLink &link);

    Room &m_room;
    OscTransport &m_transport;
    Allowed m_allowed;
    Counter m_count;
    QHash<QString, Subscriber> m_subscribers;
    QHash<QString, ErrorBudget> m_errorBudgets;
    QTimer m_expiry;
    // Whether the request being handled was refused, so that it is counted once.
    bool m_refused = false;
};

// The result as the metrics name it: "ok", "malformed", "invalid", "refused", "not_allowed".
QString oscResultName(OscService::Result result);
