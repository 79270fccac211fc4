/*
 * Carries out OSC requests on the room's units and answers the senders. A packet from the
 * transport is checked against the allowed networks, then decoded, then checked whole. Requests
 * due now are applied at once. Timed ones are held in a map keyed by due time and applied in
 * bounded turns by a single-shot timer. Subscribers get unit feedback until their deadlines pass.
 * A one-second timer clears those subscribers and stale error budgets. Each refusal is both
 * answered, up to a per-sender rate, and logged.
 */
#include "osc/oscservice.h"

#include "link/protocol/addressname.h"
#include "link/protocol/texts.h"
#include "osc/format/feedback.h"
#include "osc/format/packetcheck.h"
#include "osc/format/packetdecoder.h"
#include "osc/osctransport.h"
#include "room/room.h"
#include "room/servicecounters.h"
#include "scenes/recall/recallwork.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// At most this many /klv640/error answers a second to one sender: a flood of bad packets gets
// a few answers, not a flood back.
constexpr int ErrorsPerSecond = 10;

std::string nameOf(const UnitLink &link) { return link.unit().name.toStdString(); }

QString notConnected(const UnitLink &link) { return QStringLiteral("%1 is not connected").arg(link.unit().name); }

// A sender as the log names it: its transport and address, not its port, so that a flood from
// many ports is one sender.
QString whoIs(const OscSender &from)
{
    // For a UDP sender this gives "udp " and the address without its port, while key() keeps the
    // port.
    return (from.isTcp() ? QStringLiteral("tcp ") : QStringLiteral("udp ")) + from.address.toString();
}

// A sender as the hold budget counts it: its address, over UDP and TCP alike.
std::string holderOf(const OscSender &from) { return from.address.toString().toStdString(); }

} // namespace

// Unit addresses are built once from the room's links: link i becomes index i + 1 with its address
// name. unitsNamed() turns indices back into links, so the mapping holds only while the links keep
// this order and count.
OscService::OscService(Room &room, OscTransport &transport, Allowed allowed, ServiceCounters &counters, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_transport(transport)
    , m_allowed(std::move(allowed))
    , m_counters(counters)
    , m_refusals([this](const QString &line) { emit logLine(line); })
{
    const auto &links = m_room.links();
    for (std::size_t i = 0; i < links.size(); ++i)
        m_unitAddresses.push_back({static_cast<int>(i) + 1, protocol::addressName(nameOf(*links[i]))});

    connect(&m_transport, &OscTransport::packetReceived, this, &OscService::packet);
    // A framing fault from a peer outside the allowed networks is dropped without an answer, like
    // its packets.
    connect(&m_transport, &OscTransport::framingFault, this, [this](const OscSender &from, const QString &reason) {
        if (m_allowed(from.address))
            refusePacket(from, Result::Malformed, {reason.toStdString()});
    });
    // A peer outside the allowed networks holds no connection.
    connect(&m_transport, &OscTransport::connectionOpened, this, [this](const OscSender &from) {
        // Connections from allowed peers, and events with no live socket, are left open.
        if (m_allowed(from.address) || !from.connection)
            return;
        m_refusals.refused(whoIs(from), oscResultName(Result::NotAllowed), QStringLiteral("connection closed: not in --osc-allow"));
        from.connection->abort();
    });
    connect(&m_transport, &OscTransport::connectionRefused, this, [this](const OscSender &from, const QString &reason) {
        m_refusals.refused(whoIs(from), QStringLiteral("connection"), reason);
    });
    // The key of a closed TCP connection starts with "tcp ", so only its own subscription goes
    // with it.
    connect(&m_transport, &OscTransport::connectionClosed, this,
            [this](const OscSender &from) { m_subscribers.remove(from.key()); });
    // The total counts all datagrams dropped so far, so it sets the counter rather than adding to
    // it.
    connect(&m_transport, &OscTransport::datagramsDropped, this, [this](std::uint64_t total) {
        m_counters.setOscDroppedDatagrams(total);
        m_refusals.refused(QStringLiteral("udp"), QStringLiteral("datagrams dropped"),
                           QStringLiteral("%1 in all, by the system: they came faster than they were read and its "
                                          "receive buffer was full")
                               .arg(total));
    });
    for (const auto &link : links)
        bindFeedback(*link);
    // Subscriptions not renewed end.
    m_expiry.setInterval(1000);
    // Expiry runs every second, and feedBack() also drops expired subscribers as it reaches them.
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        m_subscribers.removeIf([](const auto &entry) { return entry.value().until.hasExpired(); });
        m_errorBudgets.removeIf([](const auto &entry) { return entry.value().window.hasExpired(); });
    });
    m_expiry.start();
    // scheduleDue() restarts this timer for the earliest held packet after each change, and
    // PreciseTimer keeps it close to that time.
    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dueTimer, &QTimer::timeout, this, &OscService::applyDue);
}

void OscService::packet(const OscSender &from, const std::string &bytes)
{
    // OSC has no authentication: a sender outside the allowed networks is not answered at all.
    if (!m_allowed(from.address)) {
        m_counters.countOscPacket(oscResultName(Result::NotAllowed));
        m_refusals.refused(whoIs(from), oscResultName(Result::NotAllowed), QStringLiteral("not in --osc-allow: not answered"));
        if (from.connection)
            from.connection->abort();
        return;
    }
    // A packet that does not decode is refused whole as malformed, before any message is checked.
    const osc::DecodedPacket decoded = osc::decodePacket(bytes);
    if (!decoded.ok()) {
        refusePacket(from, Result::Malformed, {decoded.error});
        return;
    }
    // Whole or not at all: nothing is done before every message is known good.
    const auto systemNow = std::chrono::system_clock::now();
    const auto steadyNow = std::chrono::steady_clock::now();
    const osc::CheckedPacket checked = osc::checkPacket(decoded.messages, m_unitAddresses, systemNow);
    if (!checked.ok()) {
        countMessages(MessageResult::Invalid, checked.faulty);
        // The messages that passed are counted as not applied, since the packet is refused whole.
        // For example, 5 messages with 2 faulty count 2 invalid and 3 not applied.
        refusePacket(from, Result::Invalid, checked.reasons, decoded.messages.size() - checked.faulty);
        return;
    }
    HeldPacket held{from, holderOf(from), bytes.size(), {}};
    std::vector<const osc::Request *> now;
    for (const osc::TimedRequest &timed : checked.requests) {
        if (timed.due)
            held.requests.push_back({steadyNow + std::chrono::ceil<std::chrono::steady_clock::duration>(*timed.due - systemNow),
                                     timed.request});
        else
            now.push_back(&timed.request);
    }
    if (!held.requests.empty()) {
        // The hold budget is taken before anything runs. If it refuses, the whole packet is
        // refused, immediate requests included, and all its requests count as not applied.
        if (const std::optional<std::string> refusal = m_holdBudget.take(held.holder, held.bytes)) {
            refusePacket(from, Result::OverLimit, {*refusal}, checked.requests.size());
            return;
        }
    }
    bool anyRefused = false;
    for (const osc::Request *request : now)
        anyRefused = !apply(from, *request) || anyRefused;
    m_counters.countOscPacket(oscResultName(anyRefused ? Result::Refused : Result::Ok));
    // Held requests are stored only after the immediate ones have run.
    if (!held.requests.empty())
        hold(std::move(held));
}

// Counts the packet under its result and its unapplied messages. It answers each reason, within
// the sender's error budget, and logs only the first.
void OscService::refusePacket(const OscSender &from, Result result, const std::vector<std::string> &reasons,
                              std::size_t notApplied)
{
    m_counters.countOscPacket(oscResultName(result));
    countMessages(MessageResult::NotApplied, notApplied);
    for (const std::string &reason : reasons)
        tell(from, QString::fromStdString(reason));
    if (!reasons.empty())
        m_refusals.refused(whoIs(from), oscResultName(result), QString::fromStdString(reasons.front()));
}

void OscService::hold(HeldPacket held)
{
    // Requests due at the same time keep the order they stand in.
    std::stable_sort(held.requests.begin(), held.requests.end(),
                     [](const DueRequest &a, const DueRequest &b) { return a.due < b.due; });
    // The key is the earliest due time plus a serial, so two packets due at the same moment both
    // fit in the map and come out in arrival order.
    const HeldKey key{held.requests.front().due, ++m_heldSerial};
    m_held.emplace(key, std::move(held));
    m_counters.countOscBundleHeld();
    countHeld();
    scheduleDue();
}

void OscService::applyDue()
{
    const auto now = std::chrono::steady_clock::now();
    int done = 0;
    // At most HeldRequestsPerTurn requests run in one turn, counted across packets. If more are
    // due, scheduleDue() finds a key in the past and starts the timer at zero, so the rest run
    // next turn with the event loop in between.
    while (!m_held.empty() && m_held.begin()->first.first <= now && done < HeldRequestsPerTurn) {
        // The node is taken out of the map so its key can change and it can go back in without the
        // packet being copied.
        auto node = m_held.extract(m_held.begin());
        HeldPacket &held = node.mapped();
        while (!held.requests.empty() && held.requests.front().due <= now && done < HeldRequestsPerTurn) {
            apply(held.from, held.requests.front().request);
            held.requests.pop_front();
            ++done;
        }
        // The budget is released only after a packet's last request has run. A packet cut off by
        // the turn limit, or with later requests, goes back in the map.
        if (held.requests.empty()) {
            m_holdBudget.release(held.holder, held.bytes);
        } else {
            // For example, a packet with requests due at 1 s and at 3 s goes back under 3 s once
            // the first has run.
            node.key().first = held.requests.front().due;
            m_held.insert(std::move(node));
        }
    }
    countHeld();
    scheduleDue();
}

void OscService::scheduleDue()
{
    if (m_held.empty()) {
        m_dueTimer.stop();
        return;
    }
    // Early (a timer may be) is harmless: what is not yet due waits for another turn.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_held.begin()->first.first
                                                                   - std::chrono::steady_clock::now());
    m_dueTimer.start(std::max(wait, std::chrono::milliseconds::zero()));
}

void OscService::countHeld() { m_counters.setOscHeld(m_holdBudget.bundles(), m_holdBudget.bytes()); }

void OscService::countMessages(MessageResult result, std::size_t count)
{
    if (count > 0)
        m_counters.countOscMessages(oscMessageResultName(result), count);
}

std::vector<UnitLink *> OscService::unitsNamed(const std::string &pattern)
{
    const auto &links = m_room.links();
    std::vector<UnitLink *> named;
    // Indices are 1-based, as the constructor built them, hence index - 1.
    for (int index : osc::unitsMatching(pattern, m_unitAddresses))
        named.push_back(links[static_cast<std::size_t>(index - 1)].get());
    return named;
}

bool OscService::apply(const OscSender &from, const osc::Request &request)
{
    // Each branch calls refused() for each refusal, and refused() sets this flag, so the count and
    // the return value below come from it.
    m_refused = false;
    std::visit(
        [&](const auto &asked) {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, osc::LevelSet>) {
                for (UnitLink *link : unitsNamed(asked.unit)) {
                    // setLevel() returns an empty text on success. Channels are 1-based in OSC and
                    // 0-based on the link.
                    if (const QString why = link->setLevel(asked.channel - 1, asked.position); !why.isEmpty())
                        refused(from, Result::Refused, why);
                }
            } else if constexpr (std::is_same_v<Asked, osc::LevelQuery>) {
                // A pattern naming several units gets one answer or refusal per unit, in the
                // show's order.
                for (UnitLink *link : unitsNamed(asked.unit)) {
                    if (!link->isUp())
                        refused(from, Result::Refused, notConnected(*link));
                    else if (const std::optional<int> position = link->confirmed().level(asked.channel - 1))
                        m_transport.send(from, osc::levelFeedback(nameOf(*link), asked.channel, *position));
                    else
                        refused(from, Result::Refused,
                                QStringLiteral("%1: level of channel %2 not known").arg(link->unit().name).arg(asked.channel));
                }
            } else if constexpr (std::is_same_v<Asked, osc::ModeSet>) {
                for (UnitLink *link : unitsNamed(asked.unit)) {
                    if (const QString why = link->setMode(asked.mode); !why.isEmpty())
                        refused(from, Result::Refused, why);
                }
            } else if constexpr (std::is_same_v<Asked, osc::ModeQuery>) {
                for (UnitLink *link : unitsNamed(asked.unit)) {
                    if (!link->isUp())
                        refused(from, Result::Refused, notConnected(*link));
                    else if (const std::optional<protocol::Mode> mode = link->mode())
                        m_transport.send(from, osc::modeFeedback(nameOf(*link), *mode));
                    else
                        refused(from, Result::Refused, QStringLiteral("%1: mode not known yet").arg(link->unit().name));
                }
            } else if constexpr (std::is_same_v<Asked, osc::StateQuery>) {
                for (UnitLink *link : unitsNamed(asked.unit))
                    answerState(from, *link);
            } else if constexpr (std::is_same_v<Asked, osc::SceneRecall>) {
                std::optional<std::chrono::milliseconds> fade;
                // The fade becomes milliseconds only when one was given; nullopt leaves the
                // scene's own fade.
                if (asked.fade)
                    fade = fadeTime(*asked.fade);
                // This message counts as refused only if the callback refuses before apply()
                // returns; a refusal that comes later is told and logged without changing that
                // count.
                m_room.recallScene(QString::fromStdString(asked.name), fade,
                                   [this, from](const Room::Outcome &ended) { sceneDone(from, ended.ok, ended.text); });
            } else if constexpr (std::is_same_v<Asked, osc::CueGo>) {
                m_room.cue(CueMove::Go, [this, from](const Room::Outcome &ended) { sceneDone(from, ended.ok, ended.text); });
            } else if constexpr (std::is_same_v<Asked, osc::CueBack>) {
                m_room.cue(CueMove::Back, [this, from](const Room::Outcome &ended) { sceneDone(from, ended.ok, ended.text); });
            } else if constexpr (std::is_same_v<Asked, osc::Undo>) {
                m_room.undo([this, from](const Room::Outcome &ended) { sceneDone(from, ended.ok, ended.text); });
            } else if constexpr (std::is_same_v<Asked, osc::Subscribe>) {
                OscSender to = from;
                // A port in the request replaces the sender's, and the key follows it. For
                // example, a sender at port 9000 that subscribes with 8000 is keyed at 8000, so an
                // unsubscribe from 9000 does not remove it.
                if (asked.port)
                    to.port = static_cast<quint16>(*asked.port);
                const bool renewed = m_subscribers.contains(to.key());
                // insert() replaces an existing entry's deadline, so subscribing again renews
                // rather than adding a second entry; only a new subscriber is logged.
                m_subscribers.insert(to.key(), Subscriber{to, QDeadlineTimer(std::chrono::milliseconds(
                                                                   static_cast<qint64>(asked.seconds * 1000)))});
                if (!renewed)
                    emit logLine(QStringLiteral("OSC subscriber %1 for %2 s").arg(to.key()).arg(asked.seconds));
            } else if constexpr (std::is_same_v<Asked, osc::Unsubscribe>) {
                m_subscribers.remove(from.key());
            } else if constexpr (std::is_same_v<Asked, osc::MidiLearn>) {
                learn(from, asked);
            } else if constexpr (std::is_same_v<Asked, osc::RequestError>) {
                // checkPacket() lets none through.
                refused(from, Result::Invalid, QString::fromStdString(asked.reason));
            }
        },
        request);
    countMessages(m_refused ? MessageResult::Refused : MessageResult::Ok);
    return !m_refused;
}

// A scene refused before any unit was worked is refused there and then; one that fails later,
// on a unit, is told to the sender and logged, its message already counted.
void OscService::sceneDone(const OscSender &from, bool ok, const QString &text)
{
    if (!ok)
        refused(from, Result::Refused, text);
}

void OscService::learn(const OscSender &from, const osc::MidiLearn &asked)
{
    // An empty m_midiLearning means learning is not offered; every learn request is then refused.
    if (!m_midiLearning) {
        refused(from, Result::Refused, QStringLiteral("MIDI learn: the service has no show file with a midi section"));
        return;
    }
    midi::MidiControl target;
    target.target = asked.target;
    target.channel = asked.channel;
    target.scene = asked.scene;
    if (!asked.unitName.empty()) {
        // A unit by its show name or its address name; the show file names it by the first.
        const auto &links = m_room.links();
        // A link matches by its show name or its address name, and the first in room order wins.
        // The target always gets the show name.
        const auto named = std::find_if(links.begin(), links.end(), [&](const auto &link) {
            return nameOf(*link) == asked.unitName || protocol::addressName(nameOf(*link)) == asked.unitName;
        });
        if (named == links.end()) {
            refused(from, Result::Refused,
                    QStringLiteral("MIDI learn: no unit named \"%1\"").arg(QString::fromStdString(osc::printableText(asked.unitName))));
            return;
        }
        target.unit = nameOf(**named);
    }
    // done may run after this service is gone; the QPointer guard then turns the call into
    // nothing.
    const auto done = [this, guard = QPointer<OscService>(this), from](const std::optional<midi::MidiControl> &learned,
                                                                       const QString &why) {
        if (!guard)
            return;
        // Later than the request, which was counted when armed.
        if (learned) {
            m_transport.send(from, osc::learnedReply(*learned));
            return;
        }
        tell(from, QStringLiteral("MIDI learn: ") + why);
        m_refusals.refused(whoIs(from), oscResultName(Result::Refused), QStringLiteral("MIDI learn: ") + why);
    };
    // m_midiLearning returns a refusal text, or nullopt once armed. When armed, the sender gets
    // the armed reply now and the learned control later through done.
    if (const std::optional<QString> refusal = m_midiLearning(target, done)) {
        refused(from, Result::Refused, QStringLiteral("MIDI learn: ") + *refusal);
        return;
    }
    m_transport.send(from, osc::learnArmedReply(target));
}

void OscService::refused(const OscSender &from, Result result, const QString &reason)
{
    // Marks the request being applied as refused, then both answers the sender and logs.
    m_refused = true;
    tell(from, reason);
    m_refusals.refused(whoIs(from), oscResultName(result), reason);
}

void OscService::tell(const OscSender &from, const QString &reason)
{
    // Allows up to ErrorsPerSecond answers per sender key in each one-second window. The window
    // restarts at the first error after it expires, so 15 errors in one burst send 10 answers and
    // drop 5.
    ErrorBudget &budget = m_errorBudgets[from.key()];
    if (budget.window.hasExpired()) {
        budget.window = QDeadlineTimer(1000);
        budget.sent = 0;
    }
    if (budget.sent >= ErrorsPerSecond)
        return;
    ++budget.sent;
    m_transport.send(from, osc::errorReply(reason.toStdString()));
}

std::vector<std::string> OscService::stateOf(const UnitLink &link)
{
    const std::string name = nameOf(link);
    // The link comes first, then the mode if known, then each channel whose confirmed level is
    // known, in channel order. Unknown values are left out rather than refused.
    std::vector<std::string> packets{osc::linkFeedback(name, link.isUp())};
    // A unit that is not up has no current levels or mode: its link alone.
    if (!link.isUp())
        return packets;
    if (const std::optional<protocol::Mode> mode = link.mode())
        packets.push_back(osc::modeFeedback(name, *mode));
    for (int channel = 1; channel <= protocol::Channels; ++channel) {
        if (const std::optional<int> position = link.confirmed().level(channel - 1))
            packets.push_back(osc::levelFeedback(name, channel, *position));
    }
    return packets;
}

void OscService::answerState(const OscSender &to, UnitLink &link)
{
    for (const std::string &packet : stateOf(link))
        m_transport.send(to, packet);
}

void OscService::feedBack(const std::string &packet)
{
    // Expired subscribers are dropped as they are reached, so none is sent to between ticks of the
    // expiry timer.
    for (auto it = m_subscribers.begin(); it != m_subscribers.end();) {
        if (it->until.hasExpired()) {
            it = m_subscribers.erase(it);
            continue;
        }
        m_transport.send(it->to, packet);
        ++it;
    }
}

void OscService::bindFeedback(UnitLink &link)
{
    // Changes the unit confirmed while up; its first state after a (re)connect comes whole,
    // after its link.
    connect(&link, &UnitLink::levelChanged, this, [this, &link](int index, int position) {
        if (link.isUp())
            feedBack(osc::levelFeedback(nameOf(link), index + 1, position));
    });
    connect(&link, &UnitLink::modeChanged, this, [this, &link](protocol::Mode mode) {
        if (link.isUp())
            feedBack(osc::modeFeedback(nameOf(link), mode));
    });
    connect(&link, &UnitLink::linkChanged, this, [this, &link](bool up) {
        // Only a link going down is sent from here; coming up is announced through stateKnown
        // together with the whole state.
        if (!up)
            feedBack(osc::linkFeedback(nameOf(link), false));
    });
    // After a (re)connect subscribers get the unit's whole state again, its link first.
    connect(&link, &UnitLink::stateKnown, this, [this, &link] {
        for (const std::string &packet : stateOf(link))
            feedBack(packet);
    });
}

QString oscResultName(OscService::Result result)
{
    // These names serve as counter labels and in logs. The switch covers each enumerator, so
    // "unknown" comes only for a value outside them.
    switch (result) {
    case OscService::Result::Ok: return QStringLiteral("ok");
    case OscService::Result::Malformed: return QStringLiteral("malformed");
    case OscService::Result::Invalid: return QStringLiteral("invalid");
    case OscService::Result::Refused: return QStringLiteral("refused");
    case OscService::Result::OverLimit: return QStringLiteral("over_limit");
    case OscService::Result::NotAllowed: return QStringLiteral("not_allowed");
    }
    return QStringLiteral("unknown");
}

QString oscMessageResultName(OscService::MessageResult result)
{
    // These names are the message-level counter labels; as above, "unknown" comes only for a value
    // outside the enumerators.
    switch (result) {
    case OscService::MessageResult::Ok: return QStringLiteral("ok");
    case OscService::MessageResult::Refused: return QStringLiteral("refused");
    case OscService::MessageResult::Invalid: return QStringLiteral("invalid");
    case OscService::MessageResult::NotApplied: return QStringLiteral("not_applied");
    }
    return QStringLiteral("unknown");
}
