#pragma once

#include <QByteArray>

class Room;
class ServiceCounters;

// The content type of metricsText(): Prometheus' text exposition format.
inline constexpr char MetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The room and the service's counters in Prometheus' text exposition format, as they stand now.
// Each unit is labelled with its address name; levels and mode are reported while the unit is
// up, as only then are they the unit's own.
QByteArray metricsText(const Room &room, const ServiceCounters &counters);
