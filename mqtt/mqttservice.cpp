/*
 * Bridges a Room to MQTT through MqttClient. On each connect it announces availability and
 * subscribes to the discovery status, earlier discovery configs, unit link states and, when
 * commands are on, the command topics. It then publishes the discovery configs and every unit's
 * retained state, and unit signals keep those state topics current afterwards. messageReceived()
 * sorts what arrives: a discovery "online" republishes everything, configs no longer published and
 * link topics of units not in the room are emptied, and the rest goes to takeCommand().
 * takeCommand() applies level and mode commands to a UnitLink and hands scene actions to the Room,
 * whose outcome goes out on show/result. Refusals are counted, logged and published on the error
 * topic.
 */
#include "mqtt/mqttservice.h"

#include "link/protocol/addressname.h"
#include "link/protocol/texts.h"
#include "mqtt/format/discovery.h"
#include "mqtt/format/payloads.h"
#include "room/room.h"
#include "room/servicecounters.h"
#include "room/unitlink.h"
#include "scenes/showreading.h"

#include <QPointer>

#include <chrono>

namespace {

// Converts between QString and std::string through Qt's fromStdString and toStdString (UTF-8).
QString qs(const std::string &text) { return QString::fromStdString(text); }
std::string ss(const QString &text) { return text.toStdString(); }

} // namespace

MqttService::MqttService(Room &room, MqttClient &client, Settings settings, ServiceCounters &counters, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_client(client)
    , m_settings(std::move(settings))
    , m_counters(counters)
{
    m_counters.enableMqtt();
    connect(&client, &MqttClient::connected, this, &MqttService::connected);
    connect(&client, &MqttClient::disconnected, this, [this](const QString &why) {
        m_counters.setMqttConnected(false);
        emit logLine(QStringLiteral("MQTT: %1; connecting again").arg(why));
    });
    connect(&client, &MqttClient::messageReceived, this, &MqttService::messageReceived);
    for (const auto &link : room.links()) {
        const UnitLink *unit = link.get();
        // Up: stateKnown follows with the link and the whole state.
        connect(unit, &UnitLink::linkChanged, this, [this, unit](bool up) {
            // A link coming up publishes nothing here, because the stateKnown signal that follows
            // it publishes the link together with the whole state.
            if (!up)
                publishLink(*unit);
        });
        connect(unit, &UnitLink::stateKnown, this, [this, unit] { publishUnitState(*unit); });
        connect(unit, &UnitLink::levelChanged, this, [this, unit](int index) {
            // Changes while the link is down are not published; the next stateKnown sends them
            // all.
            if (unit->isUp())
                publishLevel(*unit, index);
        });
        connect(unit, &UnitLink::modeChanged, this, [this, unit] {
            if (unit->isUp())
                publishMode(*unit);
        });
    }
    if (!m_settings.showPath.isEmpty()) {
        m_showWatch.addPath(m_settings.showPath);
        // A show saved by replacing its file is watched anew; a change of its scenes goes out.
        connect(&m_showWatch, &QFileSystemWatcher::fileChanged, this, [this] {
            // A file replaced on save drops out of the watcher's files, so it is added again.
            // While disconnected nothing goes out, and connected() republishes the scenes anyway.
            if (!m_showWatch.files().contains(m_settings.showPath))
                m_showWatch.addPath(m_settings.showPath);
            if (m_client.isConnected() && sceneNames() != m_scenesOffered)
                publishServiceDiscovery();
        });
    }
}

void MqttService::connected()
{
    m_counters.setMqttConnected(true);
    emit logLine(QStringLiteral("MQTT: connected; topics under %1").arg(qs(m_settings.topics.base)));
    // The retained "online" replaces the will's retained payload from any earlier loss.
    publish(mqtt::topic::availability(m_settings.topics), "online", true);
    m_client.subscribe(qs(mqtt::topic::discoveryStatus(m_settings.topics)));
    m_client.subscribe(qs(mqtt::topic::discoveryConfigFilter(m_settings.topics)));
    // The links the broker keeps tell which units an earlier run published.
    m_client.subscribe(qs(mqtt::topic::unitLink(m_settings.topics, "+")));
    if (m_settings.commands) {
        const QString base = qs(m_settings.topics.base);
        // These filters are narrower than BASE/units/#, so the other state topics are not echoed
        // back to this service.
        m_client.subscribe(base + QStringLiteral("/units/+/level/+/set"));
        m_client.subscribe(base + QStringLiteral("/units/+/mode/set"));
        m_client.subscribe(qs(mqtt::topic::showCommandFilter(m_settings.topics)));
    }
    // Discovery goes before state.
    publishDiscovery();
    publishAllState();
}

void MqttService::publishDiscovery()
{
    // Cleared so that only configs published from here on count as current in messageReceived().
    m_configTopics.clear();
    for (const auto &link : m_room.links()) {
        const mqtt::DiscoveryUnit unit{ss(link->unit().name), ss(addressNameOf(*link))};
        for (const mqtt::RetainedMessage &config : mqtt::unitDiscovery(m_settings.topics, unit)) {
            m_configTopics.insert(qs(config.topic));
            publish(config.topic, config.payload, true);
        }
    }
    publishServiceDiscovery();
}

void MqttService::publishServiceDiscovery()
{
    m_scenesOffered = sceneNames();
    std::vector<std::string> scenes;
    for (const QString &scene : m_scenesOffered)
        scenes.push_back(ss(scene));
    QSet<QString> serviceTopics;
    for (const mqtt::RetainedMessage &config : mqtt::serviceDiscovery(m_settings.topics, scenes)) {
        serviceTopics.insert(qs(config.topic));
        m_configTopics.insert(qs(config.topic));
        publish(config.topic, config.payload, true);
    }
    // The scene select goes when the show has no scene left.
    const mqtt::RetainedMessage withScenes = mqtt::serviceDiscovery(m_settings.topics, {"scene"}).back();
    // remove() is true only if the select was published since the last publishDiscovery(). An
    // empty retained payload then removes it from the broker.
    if (!serviceTopics.contains(qs(withScenes.topic)) && m_configTopics.remove(qs(withScenes.topic)))
        publish(withScenes.topic, "", true);
}

void MqttService::publishAllState()
{
    for (const auto &link : m_room.links()) {
        // A unit that is down gets only its link state; one that is up also gets its mode and
        // levels.
        if (link->isUp())
            publishUnitState(*link);
        else
            publishLink(*link);
    }
}

void MqttService::publishUnitState(const UnitLink &link)
{
    publishLink(link);
    publishMode(link);
    // Indexes run from 0, and publishLevel() adds 1 for the topic's channel.
    for (int index = 0; index < protocol::Channels; ++index)
        publishLevel(link, index);
}

void MqttService::publishLink(const UnitLink &link)
{
    publish(mqtt::topic::unitLink(m_settings.topics, ss(addressNameOf(link))), mqtt::linkState(link.isUp()), true);
}

void MqttService::publishMode(const UnitLink &link)
{
    // An unknown mode publishes nothing.
    if (const std::optional<protocol::Mode> mode = link.mode())
        publish(mqtt::topic::unitMode(m_settings.topics, ss(addressNameOf(link))), mqtt::modeState(*mode), true);
}

void MqttService::publishLevel(const UnitLink &link, int index)
{
    // Only confirmed levels are published; an unknown position sends nothing.
    if (const std::optional<int> position = link.confirmed().level(index))
        publish(mqtt::topic::unitLevel(m_settings.topics, ss(addressNameOf(link)), index + 1), mqtt::levelState(*position),
                true);
}

void MqttService::publish(const std::string &topic, const std::string &payload, bool retain)
{
    // Counted only when the client accepted the publish.
    if (m_client.publish(qs(topic), QByteArray::fromStdString(payload), retain))
        m_counters.countMqttPublished();
}

void MqttService::messageReceived(const QString &topic, const QByteArray &payload, bool retained)
{
    const std::string topicText = ss(topic);
    // Payloads other than "online" on the discovery status, such as "offline", are ignored.
    if (topicText == mqtt::topic::discoveryStatus(m_settings.topics)) {
        if (payload == "online") {
            publishDiscovery();
            publishAllState();
        }
        return;
    }
    // rfind(prefix, 0) == 0 is a starts-with test. An empty payload is a config already emptied,
    // often this service's own echo, so skipping it keeps the service from publishing in a loop.
    if (topicText.rfind(m_settings.topics.discovery + '/', 0) == 0) {
        // A config of this service's from before: kept if it is one of today's, else emptied.
        if (!payload.isEmpty() && !m_configTopics.contains(topic)) {
            publish(topicText, "", true);
            emit logLine(QStringLiteral("MQTT: emptied %1, which this service no longer publishes").arg(topic));
        }
        return;
    }
    // An empty link payload is this service's own clearing coming back and is ignored. Units still
    // in the room keep their topics.
    if (const QString unit = unitOfLinkTopic(topic); !unit.isNull()) {
        if (!payload.isEmpty() && !isUnitOfTheRoom(unit))
            forgetUnitState(unit);
        return;
    }
    // Whatever matched none of the above came through a command filter.
    takeCommand(topic, payload, retained);
}

QString MqttService::unitOfLinkTopic(const QString &topic) const
{
    const QString prefix = qs(m_settings.topics.base) + QStringLiteral("/units/");
    const QString suffix = QStringLiteral("/link");
    // "BASE/units/A/link" gives "A", while "BASE/units/A/level/1/link" gives a null string because
    // of the slash left inside.
    if (!topic.startsWith(prefix) || !topic.endsWith(suffix))
        return {};
    const QString unit = topic.mid(prefix.size(), topic.size() - prefix.size() - suffix.size());
    return unit.contains(u'/') ? QString() : unit;
}

bool MqttService::isUnitOfTheRoom(const QString &addressName) const
{
    for (const auto &link : m_room.links()) {
        // Compares address names, the form used in topics, not display names.
        if (addressNameOf(*link) == addressName)
            return true;
    }
    return false;
}

void MqttService::forgetUnitState(const QString &addressName)
{
    // A unit no longer in the show leaves no state behind on the broker either.
    const std::string unit = ss(addressName);
    publish(mqtt::topic::unitLink(m_settings.topics, unit), "", true);
    publish(mqtt::topic::unitMode(m_settings.topics, unit), "", true);
    for (int channel = 1; channel <= protocol::Channels; ++channel)
        publish(mqtt::topic::unitLevel(m_settings.topics, unit, channel), "", true);
    emit logLine(QStringLiteral("MQTT: emptied the state topics of %1, a unit no longer in the show").arg(addressName));
}

void MqttService::takeCommand(const QString &topic, const QByteArray &payload, bool retained)
{
    // Parses the command topic; a topic that matches no command shape gives none.
    const std::optional<mqtt::CommandTarget> target = mqtt::commandTarget(m_settings.topics, ss(topic));
    if (!target) {
        // Only command topics are subscribed to: this one names no channel 1 to 6, or no action.
        refuse(topic, QStringLiteral("invalid"),
               QStringLiteral("no such command: a level is BASE/units/UNIT/level/1..%1/set").arg(protocol::Channels));
        return;
    }
    // The retained check comes after parsing, so a retained topic that names no command is refused
    // as invalid first.
    if (retained) {
        // A command the broker kept: replayed on every reconnect, it would switch the room by itself.
        refuse(topic, QStringLiteral("retained"),
               QStringLiteral("a retained command is not applied: publish commands without the retain flag (and "
                              "clear this one with an empty retained message)"));
        return;
    }
    // A view into payload, valid only for this call.
    const std::string_view body(payload.constData(), static_cast<std::size_t>(payload.size()));
    using Kind = mqtt::CommandTarget::Kind;
    if (target->kind == Kind::Level || target->kind == Kind::Mode) {
        UnitLink *link = nullptr;
        // The loop does not stop at a match, so if two units share an address name the last one
        // wins.
        for (const auto &candidate : m_room.links()) {
            if (ss(addressNameOf(*candidate)) == target->unit)
                link = candidate.get();
        }
        if (!link) {
            refuse(topic, QStringLiteral("invalid"), QStringLiteral("no unit %1").arg(qs(target->unit)));
            return;
        }
        QString refusal;
        if (target->kind == Kind::Level) {
            const mqtt::LevelCommand level = mqtt::readLevelCommand(body);
            if (!level.position) {
                refuse(topic, QStringLiteral("invalid"), qs(level.error));
                return;
            }
            // The topic's channel counts from 1, while setLevel() counts from 0.
            refusal = link->setLevel(target->channel - 1, *level.position);
        } else {
            const mqtt::ModeCommand mode = mqtt::readModeCommand(body);
            if (!mode.mode) {
                refuse(topic, QStringLiteral("invalid"), qs(mode.error));
                return;
            }
            refusal = link->setMode(*mode.mode);
        }
        // setLevel() and setMode() return an empty string when the command is accepted.
        if (!refusal.isEmpty()) {
            refuse(topic, QStringLiteral("refused"), refusal);
            return;
        }
        // The new state is published later through levelChanged or modeChanged.
        m_counters.countMqttCommand(QStringLiteral("ok"));
        return;
    }

    // Builds one completion callback per action. The QPointer guard makes a callback that arrives
    // after this service is gone do nothing.
    const auto finish = [this, guard = QPointer<MqttService>(this), topic](const QString &name) {
        return [this, guard, topic, name](const Room::Outcome &outcome) {
            if (!guard)
                return;
            // The unit outcomes are copied as name, ok and text triples for showActionDone().
            std::vector<std::pair<QString, std::pair<bool, QString>>> units;
            for (const Room::UnitOutcome &unit : outcome.units)
                units.push_back({unit.name, {unit.ok, unit.text}});
            showActionDone(name, topic, outcome.ok, outcome.text, units);
        };
    };
    switch (target->kind) {
    case Kind::Recall: {
        const mqtt::RecallCommand recall = mqtt::readRecallCommand(body);
        if (!recall.error.empty()) {
            refuse(topic, QStringLiteral("invalid"), qs(recall.error));
            return;
        }
        std::optional<std::chrono::milliseconds> fade;
        if (recall.fadeSeconds)
            fade = std::chrono::milliseconds(static_cast<long long>(*recall.fadeSeconds * 1000.0 + 0.5));
        m_room.recallScene(qs(recall.scene), fade, finish(QStringLiteral("recall")));
        break;
    }
    case Kind::Go: m_room.cue(CueMove::Go, finish(QStringLiteral("go"))); break;
    case Kind::Back: m_room.cue(CueMove::Back, finish(QStringLiteral("back"))); break;
    case Kind::Undo: m_room.undo(finish(QStringLiteral("undo"))); break;
    // Level and Mode returned above; they are listed so that the switch covers every Kind.
    case Kind::Level:
    case Kind::Mode: break;
    }
}

void MqttService::showActionDone(const QString &action, const QString &topic, bool ok, const QString &text,
                                 const std::vector<std::pair<QString, std::pair<bool, QString>>> &units)
{
    std::vector<mqtt::UnitResult> results;
    for (const auto &[name, outcome] : units)
        results.push_back({ss(name), outcome.first, ss(outcome.second)});
    // Show actions count as "ok" or "refused", like the other commands.
    m_counters.countMqttCommand(ok ? QStringLiteral("ok") : QStringLiteral("refused"));
    // Not retained, so a later subscriber never sees an old result.
    publish(mqtt::topic::showResult(m_settings.topics), mqtt::resultPayload(ss(action), ok, ss(text), results), false);
    if (!ok)
        emit logLine(QStringLiteral("MQTT: %1 from %2: %3").arg(action, topic, text));
}

void MqttService::refuse(const QString &topic, const QString &result, const QString &reason)
{
    // The result is the counter's label: "invalid", "retained" or "refused".
    m_counters.countMqttCommand(result);
    emit logLine(QStringLiteral("MQTT: %1 refused: %2").arg(topic, reason));
    publish(mqtt::topic::errors(m_settings.topics), mqtt::errorPayload(ss(topic), ss(reason)), false);
}

QStringList MqttService::sceneNames() const
{
    QStringList names;
    // With no show path there are no scenes.
    if (m_settings.showPath.isEmpty())
        return names;
    // The show is read anew on each call. A failed read yields no scenes, which makes
    // publishServiceDiscovery() drop the scene select.
    const ShowRead read = readShow(m_settings.showPath);
    if (read.show) {
        for (const Scene &scene : read.show->scenes)
            names << scene.name;
    }
    return names;
}

QString MqttService::addressNameOf(const UnitLink &link) const
{
    // Derived from the unit's name with protocol::addressName, the form used in every unit topic.
    return qs(protocol::addressName(ss(link.unit().name)));
}
