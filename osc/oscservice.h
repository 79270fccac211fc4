#pragma once

#include "osc/format/holdbudget.h"
#include "osc/format/message.h"
#include "osc/format/requests.h"
#include "osc/format/unitselection.h"
#include "osc/oscsender.h"
#include "osc/refusallog.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class OscTransport;
class Room;
class ServiceCounters;
class UnitLink;

// The service's OSC address space bound to the room: requests go to the units' links (and to
// the room for scenes, cues and undo), answers to their sender, and every change of a unit to
// the subscribers. A packet is checked whole before anything of it is done (osc::checkPacket):
// bad input is answered with /klv640/error (at most a few a second to one sender), counted and
// logged (a line per sender and kind every few seconds), never sent to a unit. A bundle dated
// ahead is held until its time, within osc::HoldBudget's bounds, and done a slice at a time.
class OscService : public QObject
{
    Q_OBJECT

public:
    // How a packet ended, for the count by result.
    enum class Result { Ok, Malformed, Invalid, Refused, OverLimit, NotAllowed };
    // How a message ended: done, refused when done (Local, not connected, no such scene),
    // not a request that can be taken, or not done because its packet was refused.
    enum class MessageResult { Ok, Refused, Invalid, NotApplied };
    using Allowed = std::function<bool(const QHostAddress &)>;

    // At most this many held requests are done in one turn of the event loop; the rest of
    // what is due follows in the next turns, other work between.
    static constexpr int HeldRequestsPerTurn = 256;

    OscService(Room &room, OscTransport &transport, Allowed allowed, ServiceCounters &counters,
               QObject *parent = nullptr);

    // MIDI learn, done by the show's MIDI controllers: arms for the target (its unit by its show
    // name) and calls `done` once, with the control bound or why none was; returns why it cannot
    // arm, or nothing. Without it a learn is refused.
    using MidiLearnDone = std::function<void(const std::optional<midi::MidiControl> &learned, const QString &why)>;
    using MidiLearning = std::function<std::optional<QString>(const midi::MidiControl &target, MidiLearnDone done)>;
    void setMidiLearning(MidiLearning learning) { m_midiLearning = std::move(learning); }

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
    struct DueRequest
    {
        std::chrono::steady_clock::time_point due;
        osc::Request request;
    };
    // A packet dated ahead: its requests in the order they fall due.
    struct HeldPacket
    {
        OscSender from;
        std::string holder; // its sender in the hold budget
        std::size_t bytes = 0;
        std::deque<DueRequest> requests;
    };
    // Held packets by when their next request is due, then by arrival.
    using HeldKey = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void packet(const OscSender &from, const std::string &bytes);
    void refusePacket(const OscSender &from, Result result, const std::vector<std::string> &reasons,
                      std::size_t notApplied = 0);
    // Does the request; false when it was refused there and then.
    bool apply(const OscSender &from, const osc::Request &request);
    void hold(HeldPacket held);
    void applyDue();
    void scheduleDue();
    std::vector<UnitLink *> unitsNamed(const std::string &pattern);
    void sceneDone(const OscSender &from, bool ok, const QString &text);
    void learn(const OscSender &from, const osc::MidiLearn &asked);
    // The error answer to the sender, at most ErrorsPerSecond a second.
    void tell(const OscSender &from, const QString &reason);
    void refused(const OscSender &from, Result result, const QString &reason);
    void countMessages(MessageResult result, std::size_t count = 1);
    void countHeld();
    // The unit's link, then (while it is up) its mode and levels as the unit confirmed them.
    static std::vector<std::string> stateOf(const UnitLink &link);
    void answerState(const OscSender &to, UnitLink &link);
    void feedBack(const std::string &packet);
    void bindFeedback(UnitLink &link);

    Room &m_room;
    OscTransport &m_transport;
    Allowed m_allowed;
    ServiceCounters &m_counters;
    std::vector<osc::UnitAddress> m_unitAddresses;
    QHash<QString, Subscriber> m_subscribers;
    QHash<QString, ErrorBudget> m_errorBudgets;
    RefusalLog m_refusals;
    QTimer m_expiry;
    osc::HoldBudget m_holdBudget;
    std::map<HeldKey, HeldPacket> m_held;
    std::uint64_t m_heldSerial = 0;
    QTimer m_dueTimer;
    MidiLearning m_midiLearning;
    // Whether the request being done was refused.
    bool m_refused = false;
};

// The result as the metrics name it: "ok", "malformed", "invalid", "refused", "over_limit",
// "not_allowed".
QString oscResultName(OscService::Result result);
// The message result as the metrics name it: "ok", "refused", "invalid", "not_applied".
QString oscMessageResultName(OscService::MessageResult result);
