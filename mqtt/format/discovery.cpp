/*
 * Builds Home Assistant MQTT discovery configs as retained messages. unitDiscovery makes, for one
 * unit, a number for each channel's level, a select for its mode and a binary sensor for its link.
 * serviceDiscovery makes the GO, Back and Undo buttons and, when there are scenes, a scene select.
 * Entity fills the fields shared by all configs (ids, name, device, availability) into an ordered
 * JSON object; each component adds its own fields through operator[], and message() gives the
 * config topic and compact payload. Each unit's device points to the service's device through
 * via_device.
 */
#include "mqtt/format/discovery.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/mode.h"
#include "link/protocol/texts.h"
#include "mqtt/format/payloads.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

namespace mqtt {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Names come from the show file: bytes that are not UTF-8 are replaced rather than thrown on.
std::string written(const ordered_json &value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// This prefix is shared by ids, config topics and device identifiers; service "stage" gives
// "klv640_stage".
std::string serviceId(const TopicBase &base) { return "klv640_" + base.service; }

// For example, discovery prefix "ha", component "number", service "s" and object "u_mode" give
// "ha/number/klv640_s/u_mode/config".
std::string configTopic(const TopicBase &base, std::string_view component, std::string_view objectId)
{
    return base.discovery + "/" + std::string(component) + "/" + serviceId(base) + "/" + std::string(objectId)
           + "/config";
}

ordered_json available(const std::string &topic, std::string_view yes, std::string_view no)
{
    return ordered_json{{"topic", topic}, {"payload_available", yes}, {"payload_not_available", no}};
}

ordered_json serviceAvailable(const TopicBase &base) { return available(topic::availability(base), "online", "offline"); }

// The fields every config of one device has; the rest is the component's own.
class Entity
{
public:
    Entity(const TopicBase &base, std::string component, std::string objectId, std::string_view name,
           ordered_json device)
        : m_base(base)
        , m_component(std::move(component))
        , m_objectId(std::move(objectId))
    {
        // unique_id and object_id are the same, so both carry the service's name.
        const std::string id = serviceId(base) + "_" + m_objectId;
        m_config["unique_id"] = id;
        m_config["object_id"] = id;
        m_config["name"] = name;
        m_config["device"] = std::move(device);
        // At first availability holds only the service's status; needsLink appends the unit's
        // link.
        m_config["availability"] = ordered_json::array({serviceAvailable(base)});
    }

    ordered_json &operator[](const char *key) { return m_config[key]; }

    // Available only while both the service and the unit's link are.
    void needsLink(std::string_view unit)
    {
        m_config["availability"].push_back(available(topic::unitLink(m_base, unit), linkState(true), linkState(false)));
        // "all" makes Home Assistant treat the entity as available only when every listed topic
        // says so.
        m_config["availability_mode"] = "all";
    }

    RetainedMessage message() const { return {configTopic(m_base, m_component, m_objectId), written(m_config)}; }

private:
    // The base is held by reference: every Entity here is a local variable inside a function that
    // receives the base, so it never outlives it.
    const TopicBase &m_base;
    std::string m_component;
    std::string m_objectId;
    ordered_json m_config;
};

ordered_json serviceDevice(const TopicBase &base)
{
    return ordered_json{{"identifiers", ordered_json::array({serviceId(base)})},
                        {"name", "klv640d " + base.service},
                        {"model", "klv640d"}};
}

ordered_json unitDevice(const TopicBase &base, const DiscoveryUnit &unit)
{
    // The identifier uses the unit's topic name, while the device's visible name is its show name.
    return ordered_json{{"identifiers", ordered_json::array({serviceId(base) + "_" + unit.addressName})},
                        {"name", unit.name},
                        {"model", "KLV640"},
                        {"via_device", serviceId(base)}};
}

} // namespace

std::vector<RetainedMessage> unitDiscovery(const TopicBase &base, const DiscoveryUnit &unit)
{
    std::vector<RetainedMessage> configs;
    const std::string &name = unit.addressName;
    for (int channel = 1; channel <= protocol::Channels; ++channel) {
        // Object ids look like "u_level_3" for channel 3 of unit "u"; the entity's name is the
        // channel's name.
        Entity level(base, "number", name + "_level_" + std::to_string(channel), protocol::channelName(channel),
                     unitDevice(base, unit));
        const std::string state = topic::unitLevel(base, name, channel);
        level["state_topic"] = state;
        level["command_topic"] = topic::commandOf(state);
        // The state payload is levelState's JSON, so the template takes its "db" member.
        level["value_template"] = "{{ value_json.db }}";
        level["min"] = OffDecibels;
        // The slider runs from the Off value to the dB of the top position.
        level["max"] = protocol::levelDecibels(protocol::TopPosition);
        level["step"] = 1;
        level["unit_of_measurement"] = "dB";
        level["mode"] = "slider";
        level.needsLink(name);
        configs.push_back(level.message());
    }

    Entity mode(base, "select", name + "_mode", "Mode", unitDevice(base, unit));
    const std::string modeTopic = topic::unitMode(base, name);
    mode["state_topic"] = modeTopic;
    mode["command_topic"] = topic::commandOf(modeTopic);
    mode["options"] = ordered_json::array(
        {modeState(protocol::Mode::Remote), modeState(protocol::Mode::Local)});
    mode.needsLink(name);
    configs.push_back(mode.message());

    // The link sensor has no needsLink: it has to stay available to show "down" while the link is
    // down.
    Entity link(base, "binary_sensor", name + "_link", "Link", unitDevice(base, unit));
    link["state_topic"] = topic::unitLink(base, name);
    link["payload_on"] = linkState(true);
    link["payload_off"] = linkState(false);
    link["device_class"] = "connectivity";
    configs.push_back(link.message());
    return configs;
}

std::vector<RetainedMessage> serviceDiscovery(const TopicBase &base, const std::vector<std::string> &scenes)
{
    std::vector<RetainedMessage> configs;
    // Each action gives both the object id and the command topic's segment; the second string is
    // the button's name.
    static constexpr std::pair<std::string_view, std::string_view> buttons[] = {
        {"go", "GO"},
        {"back", "Back"},
        {"undo", "Undo"},
    };
    for (const auto &[action, name] : buttons) {
        Entity button(base, "button", std::string(action), name, serviceDevice(base));
        button["command_topic"] = topic::showCommand(base, action);
        button["payload_press"] = "PRESS";
        configs.push_back(button.message());
    }
    // With no scenes, no scene select is published.
    if (!scenes.empty()) {
        Entity scene(base, "select", "scene", "Scene", serviceDevice(base));
        scene["command_topic"] = topic::showCommand(base, "recall");
        scene["options"] = scenes;
        configs.push_back(scene.message());
    }
    return configs;
}

} // namespace mqtt
