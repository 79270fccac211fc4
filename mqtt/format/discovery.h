#pragma once

#include "mqtt/format/topics.h"

#include <string>
#include <vector>

// Home Assistant's MQTT discovery for klv640d: one device per unit (via the service's device),
// each channel a number in dB, the mode a select, the link a binary sensor; the service's device
// with GO, Back and Undo buttons and the show's scenes as a select. Every config is retained.
namespace mqtt {

struct RetainedMessage
{
    std::string topic;
    std::string payload;
};

struct DiscoveryUnit
{
    std::string name;        // as in the show
    std::string addressName; // as in the topics
};

// DISCOVERY/number/klv640_SERVICE/UNIT_level_CH/config (six), .../select/.../UNIT_mode/config,
// .../binary_sensor/.../UNIT_link/config. Each payload a JSON object with "unique_id"
// (klv640_SERVICE_UNIT_...), "object_id", "name" (the channel's name, "Mode", "Link"), the
// topics, "availability" (the service's status, and for the number and select the unit's link
// too, "availability_mode": "all") and "device" ("identifiers": ["klv640_SERVICE_UNIT"], "name",
// "model": "KLV640", "via_device": "klv640_SERVICE"). A number: "min" -40, "max" 12, "step" 1,
// "unit_of_measurement" "dB", "mode" "slider", "value_template" "{{ value_json.db }}". A select:
// "options" ["remote", "local"]. The binary sensor: "payload_on" "up", "payload_off" "down",
// "device_class" "connectivity". "object_id" is the "unique_id", so that entity ids of two
// services never meet.
std::vector<RetainedMessage> unitDiscovery(const TopicBase &base, const DiscoveryUnit &unit);

// The service's device ("identifiers": ["klv640_SERVICE"], "name": "klv640d SERVICE", "model":
// "klv640d"): DISCOVERY/button/klv640_SERVICE/go/config, .../back/..., .../undo/... (each
// "command_topic" BASE/show/ACTION/set, "payload_press" "PRESS"), and when the show has scenes
// DISCOVERY/select/klv640_SERVICE/scene/config ("options" the scenes' names, "command_topic"
// BASE/show/recall/set; no state topic: a recall is an action, not a state). Availability: the
// service's status. Ids and object ids: klv640_SERVICE_go, ..._back, ..._undo, ..._scene.
std::vector<RetainedMessage> serviceDiscovery(const TopicBase &base, const std::vector<std::string> &scenes);

} // namespace mqtt
