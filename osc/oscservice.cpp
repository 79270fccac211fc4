#include "osc/oscservice.h"

#include "osc/format/feedback.h"
#include "osc/format/packetdecoder.h"
#include "osc/format/unitselection.h"
#include "osc/osctransport.h"
#include "room/room.h"
#include "scenes/recall/recallwork.h"

#include <QTcpSocket>

#include <chrono>

namespace {

// At most this many /klv640/error answers a second to one sender: a flood of bad packets gets
// a few answers, not a flood back.
constexpr int ErrorsPerSecond = 10;
// A time tag further ahead than this is refused rather than held.
constexpr auto LongestHold = std::chrono::minutes(10);

std::string nameOf(const UnitLink &link) { return link.unit().name.toStdString(); }

QString notConnected(const UnitLink &link) { return QStringLiteral("%1 is not connected").arg(link.unit().name); }

} // namespace

OscService::OscService(Room &room, OscTransport &transport, Allowed allowed, Counter count, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_transport(transport)
    , m_allowed(std::move(allowed))
    , m_count(std::move(count))
{
    connect(&m_transport, &OscTransport::packetReceived, this, &OscService::packet);
    connect(&m_transport, &OscTransport::framingFault, this, [this](const OscSender &from, const QString &reason) {
        if (m_allowed(from.address))
            refuse(from, reason, Result::Malformed);
    });
    connect(&m_transport, &OscTransport::connectionClosed, this,
            [this](const OscSender &from) { m_subscribers.remove(from.key()); });
    for (const auto &link : m_room.links())
        bindFeedback(*link);
    // Subscriptions not renewed end.
    m_expiry.setInterval(1000);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        m_subscribers.removeIf([](const auto &entry) { return entry.value().until.hasExpired(); });
        m_errorBudgets.removeIf([](const auto &entry) { return entry.value().window.hasExpired(); });
    });
    m_expiry.start();
}

void OscService::packet(const OscSender &from, const std::string &bytes)
{
    // OSC has no authentication: a sender outside the allowed networks is not answered at all.
    if (!m_allowed(from.address)) {
        m_count(Result::NotAllowed);
        if (from.connection)
            from.connection->abort();
        return;
    }
    const osc::DecodedPacket decoded = osc::decodePacket(bytes);
    if (!decoded.ok()) {
        refuse(from, QString::fromStdString(decoded.error), Result::Malformed);
        return;
    }
    for (const osc::Message &message : decoded.messages) {
        if (message.time.isImmediate()) {
            apply(from, message);
            continue;
        }
        const auto due = osc::systemTime(message.time);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::system_clock::now());
        if (wait <= std::chrono::milliseconds::zero()) {
            apply(from, message);
        } else if (wait > LongestHold) {
            refuse(from, QStringLiteral("%1: time tag more than 10 minutes ahead").arg(QString::fromStdString(message.address)));
        } else {
            // Held until its time: the bundle's later messages wait with it, in order.
            QTimer::singleShot(wait, this, [this, from, message] { apply(from, message); });
        }
    }
}

void OscService::apply(const OscSender &from, const osc::Message &message)
{
    const osc::Request parsed = osc::parseRequest(message);
    if (const auto *error = std::get_if<osc::RequestError>(&parsed)) {
        refuse(from, QString::fromStdString(error->reason));
        return;
    }
    request(from, parsed);
}

std::vector<UnitLink *> OscService::unitsNamed(const OscSender &from, const std::string &pattern)
{
    std::vector<osc::UnitAddress> addresses;
    const auto &links = m_room.links();
    for (std::size_t i = 0; i < links.size(); ++i)
        addresses.push_back({static_cast<int>(i) + 1, osc::addressName(nameOf(*links[i]))});
    std::vector<UnitLink *> named;
    for (int index : osc::unitsMatching(pattern, addresses))
        named.push_back(links[static_cast<std::size_t>(index - 1)].get());
    if (named.empty())
        refuse(from, QStringLiteral("no unit matches \"%1\"").arg(QString::fromStdString(pattern)));
    return named;
}

void OscService::request(const OscSender &from, const osc::Request &request)
{
    m_refused = false;
    std::visit(
        [&](const auto &asked) {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, osc::LevelSet>) {
                for (UnitLink *link : unitsNamed(from, asked.unit)) {
                    if (const QString why = link->setLevel(asked.channel - 1, asked.position); !why.isEmpty())
                        refuse(from, why, Result::Refused);
                }
            } else if constexpr (std::is_same_v<Asked, osc::LevelQuery>) {
                for (UnitLink *link : unitsNamed(from, asked.unit)) {
                    if (!link->isUp())
                        refuse(from, notConnected(*link), Result::Refused);
                    else if (const std::optional<int> position = link->confirmed().level(asked.channel - 1))
                        m_transport.send(from, osc::levelFeedback(nameOf(*link), asked.channel, *position));
                    else
                        refuse(from,
                               QStringLiteral("%1: level of channel %2 not known").arg(link->unit().name).arg(asked.channel),
                               Result::Refused);
                }
            } else if constexpr (std::is_same_v<Asked, osc::ModeSet>) {
                for (UnitLink *link : unitsNamed(from, asked.unit)) {
                    if (const QString why = link->setMode(asked.mode); !why.isEmpty())
                        refuse(from, why, Result::Refused);
                }
            } else if constexpr (std::is_same_v<Asked, osc::ModeQuery>) {
                for (UnitLink *link : unitsNamed(from, asked.unit)) {
                    if (!link->isUp())
                        refuse(from, notConnected(*link), Result::Refused);
                    else if (const std::optional<protocol::Mode> mode = link->mode())
                        m_transport.send(from, osc::modeFeedback(nameOf(*link), *mode));
                    else
                        refuse(from, QStringLiteral("%1: mode not known yet").arg(link->unit().name), Result::Refused);
                }
            } else if constexpr (std::is_same_v<Asked, osc::StateQuery>) {
                for (UnitLink *link : unitsNamed(from, asked.unit))
                    answerState(from, *link);
            } else if constexpr (std::is_same_v<Asked, osc::SceneRecall>) {
                std::optional<std::chrono::milliseconds> fade;
                if (asked.fade)
                    fade = fadeTime(*asked.fade);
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
                if (asked.port)
                    to.port = static_cast<quint16>(*asked.port);
                const bool renewed = m_subscribers.contains(to.key());
                m_subscribers.insert(to.key(), Subscriber{to, QDeadlineTimer(std::chrono::milliseconds(
                                                                   static_cast<qint64>(asked.seconds * 1000)))});
                if (!renewed)
                    emit logLine(QStringLiteral("OSC subscriber %1 for %2 s").arg(to.key()).arg(asked.seconds));
            } else if constexpr (std::is_same_v<Asked, osc::Unsubscribe>) {
                m_subscribers.remove(from.key());
            }
        },
        request);
    if (!m_refused)
        m_count(Result::Ok);
}

void OscService::sceneDone(const OscSender &from, bool ok, const QString &text)
{
    if (!ok)
        refuse(from, text, Result::Refused);
}

void OscService::refuse(const OscSender &from, const QString &reason, Result result)
{
    m_refused = true;
    m_count(result);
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
    std::vector<std::string> packets{osc::linkFeedback(name, link.isUp())};
    // A unit that is not up has no current levels or mode: its link alone.
    if (!link.isUp())
        return packets;
    if (const std::optional<protocol::Mode> mode = link.mode())
        packets.push_back(osc::modeFeedback(name, *mode));
    for (int channel = 1; channel <= 6; ++channel) {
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
    switch (result) {
    case OscService::Result::Ok: return QStringLiteral("ok");
    case OscService::Result::Malformed: return QStringLiteral("malformed");
    case OscService::Result::Invalid: return QStringLiteral("invalid");
    case OscService::Result::Refused: return QStringLiteral("refused");
    case OscService::Result::NotAllowed: return QStringLiteral("not_allowed");
    }
    return QStringLiteral("unknown");
}
