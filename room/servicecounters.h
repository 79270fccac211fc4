#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the service's front ends took in, counted for monitoring: OSC packets and messages by
// how each ended, bundles held for their time, datagrams the system dropped, and what the HTTP
// port refused or closed by why. The front ends count, the metrics read. One instance for the
// service's run, on its
// one thread.
class ServiceCounters
{
public:
    // The results an OSC packet can end with; each is reported from the start, at zero.
    static const QStringList OscResults;

    ServiceCounters();

    // A result not among OscResults is counted too, under its own name.
    void countOscPacket(const QString &result);
    const QMap<QString, std::uint64_t> &oscPackets() const { return m_oscPackets; }

    // The results an OSC message can end with; each is reported from the start, at zero.
    static const QStringList OscMessageResults;
    void countOscMessages(const QString &result, std::uint64_t count = 1);
    const QMap<QString, std::uint64_t> &oscMessages() const { return m_oscMessages; }
    // Bundles dated ahead: held now and their bytes, and how many were ever taken to be held.
    void setOscHeld(std::uint64_t bundles, std::uint64_t bytes);
    void countOscBundleHeld() { ++m_oscBundlesHeldTotal; }
    std::uint64_t oscHeldBundles() const { return m_oscHeldBundles; }
    std::uint64_t oscHeldBytes() const { return m_oscHeldBytes; }
    std::uint64_t oscBundlesHeldTotal() const { return m_oscBundlesHeldTotal; }
    // Datagrams the system dropped on OSC's UDP socket since it opened, as the system counts.
    void setOscDroppedDatagrams(std::uint64_t total) { m_oscDroppedDatagrams = total; }
    std::uint64_t oscDroppedDatagrams() const { return m_oscDroppedDatagrams; }

    // Why the HTTP port refuses a request or closes a connection; each reported from zero.
    static const QStringList HttpRefusals;
    void countHttpRefused(const QString &reason);
    const QMap<QString, std::uint64_t> &httpRefused() const { return m_httpRefused; }

    // MQTT, when the service is given a broker: whether it is connected, what was published,
    // and the commands taken by how each ended; each result reported from zero.
    static const QStringList MqttCommandResults;
    void enableMqtt() { m_mqttEnabled = true; }
    bool mqttEnabled() const { return m_mqttEnabled; }
    void setMqttConnected(bool connected) { m_mqttConnected = connected; }
    bool mqttConnected() const { return m_mqttConnected; }
    void countMqttPublished() { ++m_mqttPublished; }
    std::uint64_t mqttPublished() const { return m_mqttPublished; }
    void countMqttCommand(const QString &result) { ++m_mqttCommands[result]; }
    const QMap<QString, std::uint64_t> &mqttCommands() const { return m_mqttCommands; }

private:
    bool m_mqttEnabled = false;
    bool m_mqttConnected = false;
    std::uint64_t m_mqttPublished = 0;
    QMap<QString, std::uint64_t> m_mqttCommands;
    QMap<QString, std::uint64_t> m_oscPackets;
    QMap<QString, std::uint64_t> m_oscMessages;
    std::uint64_t m_oscHeldBundles = 0;
    std::uint64_t m_oscHeldBytes = 0;
    std::uint64_t m_oscBundlesHeldTotal = 0;
    std::uint64_t m_oscDroppedDatagrams = 0;
    QMap<QString, std::uint64_t> m_httpRefused;
};
