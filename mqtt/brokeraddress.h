#pragma once

#include <QString>

#include <optional>

// Where the broker is, as --mqtt gives it: mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT]
// (8883, TLS). An IPv6 address goes in brackets.
struct BrokerAddress
{
    QString host;
    int port = 1883;
    bool tls = false;

    QString url() const;
    // Nothing when the text is not such a URL; `why` then says what is wrong.
    static std::optional<BrokerAddress> parse(const QString &text, QString *why = nullptr);
};
