#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the service's front ends took in, counted for monitoring: OSC packets by how each
// ended, and what the HTTP port refused or closed by why. The front ends count, the metrics
// read. One instance for the service's run, on its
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

    // Why the HTTP port refuses a request or closes a connection; each reported from zero.
    static const QStringList HttpRefusals;
    void countHttpRefused(const QString &reason);
    const QMap<QString, std::uint64_t> &httpRefused() const { return m_httpRefused; }

private:
    QMap<QString, std::uint64_t> m_oscPackets;
    QMap<QString, std::uint64_t> m_httpRefused;
};
