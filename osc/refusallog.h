#pragma once

#include "access/ratelimitedlog.h"

#include <QString>

#include <chrono>
#include <functional>

// OSC refusals told in the log without flooding it, on the service's rate-limited log: the
// first of a kind from one sender is logged at once with its reason; the others in the next
// few seconds are only counted, and told in one line (their count and the latest reason). So a
// flood gives one line per sender and kind every few seconds, never one per packet.
class RefusalLog
{
public:
    using Line = std::function<void(const QString &)>;

    // Beyond this many senders at once, the others are told together under one name.
    static constexpr int MaxSenders = 256;

    explicit RefusalLog(Line line, std::chrono::milliseconds window = std::chrono::seconds(5));

    // who: the sender ("udp 127.0.0.1", no port: a flood from many ports is one sender);
    // kind: what was refused ("invalid", "over_limit", ...).
    void refused(const QString &who, const QString &kind, const QString &reason);

private:
    RateLimitedLog m_log;
};
