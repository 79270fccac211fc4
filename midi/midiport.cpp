#include "midi/midiport.h"

#include "midi/format/midimap.h"

#include <QCoreApplication>

#include <RtMidi.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t MostMessageBytes = 64;

RtMidi::Api rtApi(MidiPort::Api api) { return api == MidiPort::Api::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

// The first port whose name the pattern matches, and its name.
template <typename Port>
std::optional<std::pair<unsigned, std::string>> findPort(Port &port, const std::string &pattern)
{
    const unsigned count = port.getPortCount();
    for (unsigned index = 0; index < count; ++index) {
        std::string name = port.getPortName(index);
        if (!name.empty() && midi::portMatches(pattern, name))
            return std::pair{index, std::move(name)};
    }
    return std::nullopt;
}

// Clients of a JACK server that went: they cannot be closed, and are kept for the life of the
// process (one pair each time a server goes under an attached port).
std::vector<RtMidi *> &lostClients()
{
    static auto *clients = new std::vector<RtMidi *>;
    return *clients;
}

} // namespace

MidiPort::MidiPort(Api api, Ports ports, QString pattern, QString use, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_ports(ports)
    , m_pattern(std::move(pattern))
    , m_use(std::move(use))
{
    m_look.setInterval(LookIntervalMs);
    connect(&m_look, &QTimer::timeout, this, &MidiPort::look);
}

MidiPort::~MidiPort() { closeClients(); }

void MidiPort::start()
{
    m_look.start();
    look();
}

template <typename Client>
std::unique_ptr<Client> MidiPort::client(const std::string &name)
{
    auto made = std::make_unique<Client>(rtApi(m_api), name);
    made->setErrorCallback(
        [](RtMidiError::Type type, const std::string &text, void *self) { errorCallback(type, text, self); }, this);
    return made;
}

void MidiPort::unavailable(const QString &why)
{
    if (m_attached) {
        // A client of a JACK server that went cannot be closed (libjack would unregister its
        // ports on the server that is no more): it is let go, its input no longer called.
        if (m_api == Api::Jack) {
            m_in->cancelCallback();
            lostClients().push_back(m_in.release());
            if (m_out)
                lostClients().push_back(m_out.release());
        }
        detach(QStringLiteral("lost with the MIDI system"));
    }
    const QString text = why.trimmed();
    if (text != m_lastError)
        emit logLine(QStringLiteral("MIDI: cannot reach the %1 MIDI system: %2; trying again")
                         .arg(m_api == Api::Jack ? QStringLiteral("JACK") : QStringLiteral("ALSA"), text));
    m_lastError = text;
    m_look.setInterval(std::min(m_look.interval() * 2, MostRetryIntervalMs));
}

void MidiPort::errorCallback(int type, const std::string &text, void *self)
{
    if (type == RtMidiError::DEBUG_WARNING)
        return;
    auto *port = static_cast<MidiPort *>(self);
    if (port->m_trouble.isEmpty())
        port->m_trouble = QString::fromStdString(text);
}

void MidiPort::look()
{
    // The ports are listed through clients made for the look: a JACK client is never told that
    // its server went, and would go on listing the ports it knew.
    const std::string pattern = m_pattern.toStdString();
    const bool wantsOut = m_ports == Ports::InputAndOutput;
    m_trouble.clear();
    std::optional<std::pair<unsigned, std::string>> in;
    std::optional<std::pair<unsigned, std::string>> out;
    // A JACK server that went and came back between two looks shows the same ports again, but
    // not this program's own: its clients were the old server's.
    const bool checkOwn = m_attached && m_api == Api::Jack;
    bool ownListed = false;
    try {
        const std::string app = QCoreApplication::applicationName().toStdString();
        in = findPort(*client<RtMidiIn>(app + " looking"), pattern);
        if ((wantsOut || checkOwn) && m_trouble.isEmpty()) {
            const auto sinks = client<RtMidiOut>(app + " looking");
            if (wantsOut)
                out = findPort(*sinks, pattern);
            std::string own = m_use.toStdString();
            own.insert(0, 1, ':').append(" in");
            for (unsigned index = 0, count = checkOwn ? sinks->getPortCount() : 0; index < count && !ownListed; ++index) {
                const std::string name = sinks->getPortName(index);
                ownListed = name.rfind(app, 0) == 0 && name.size() > own.size()
                            && name.compare(name.size() - own.size(), own.size(), own) == 0;
            }
        }
    } catch (const RtMidiError &error) {
        m_trouble = QString::fromStdString(error.getMessage());
    }
    if (m_trouble.isEmpty() && checkOwn && !ownListed)
        m_trouble = QStringLiteral("the JACK server was restarted");
    if (!m_trouble.isEmpty()) {
        unavailable(m_trouble);
        return;
    }
    m_lastError.clear();
    m_look.setInterval(LookIntervalMs);
    const QString outName = out ? QString::fromStdString(out->second) : QString();
    if (m_attached) {
        if (in && (out || !wantsOut) && QString::fromStdString(in->second) == m_inName && outName == m_outName)
            return;
        detach(QStringLiteral("gone"));
    }
    if (!in || (wantsOut && !out)) {
        if (!m_toldMissing)
            emit logLine(QStringLiteral("MIDI: no %1 matching \"%2\" yet; looking every second")
                             .arg(wantsOut ? QStringLiteral("input and output port") : QStringLiteral("input port"),
                                  m_pattern));
        m_toldMissing = true;
        return;
    }
    attach(in->first, in->second, out ? std::optional<unsigned>(out->first) : std::nullopt,
           out ? out->second : std::string());
}

void MidiPort::attach(unsigned inIndex, const std::string &inName, std::optional<unsigned> outIndex,
                      const std::string &outName)
{
    m_trouble.clear();
    try {
        const std::string name = QCoreApplication::applicationName().toStdString();
        m_in = std::make_unique<RtMidiIn>(rtApi(m_api), name, MostWaitingMessages);
        m_in->setErrorCallback(
            [](RtMidiError::Type type, const std::string &text, void *self) { errorCallback(type, text, self); }, this);
        // Channel messages are read; SysEx, clock and active sensing are not.
        m_in->ignoreTypes(true, true, true);
        m_in->setCallback(&MidiPort::inputCallback, this);
        m_in->openPort(inIndex, m_use.toStdString() + " in");
        if (outIndex) {
            m_out = client<RtMidiOut>(name);
            m_out->openPort(*outIndex, m_use.toStdString() + " out");
        }
    } catch (const RtMidiError &error) {
        m_trouble = QString::fromStdString(error.getMessage());
    }
    if (!m_trouble.isEmpty()) {
        closeClients();
        emit logLine(QStringLiteral("MIDI: cannot open %1: %2").arg(QString::fromStdString(inName), m_trouble));
        return;
    }
    m_attached = true;
    m_toldMissing = false;
    m_inName = QString::fromStdString(inName);
    m_outName = QString::fromStdString(outName);
    emit logLine(m_outName.isEmpty() ? QStringLiteral("MIDI: attached to %1").arg(m_inName)
                                     : QStringLiteral("MIDI: attached to %1 and %2").arg(m_inName, m_outName));
    emit attached();
}

void MidiPort::closeClients()
{
    // The input first: that ends RtMidi's calls into this object.
    m_in.reset();
    m_out.reset();
}

void MidiPort::detach(const QString &why)
{
    closeClients();
    m_attached = false;
    emit logLine(QStringLiteral("MIDI: %1 %2; looking for it again every second").arg(m_inName, why));
    m_inName.clear();
    m_outName.clear();
    m_toldMissing = true;
    emit detached();
}

void MidiPort::send(const midi::Bytes &message)
{
    if (!m_attached || !m_out || message.empty())
        return;
    m_trouble.clear();
    m_out->sendMessage(message.data(), message.size());
    if (!m_trouble.isEmpty())
        detach(QStringLiteral("failed: %1").arg(m_trouble));
}

void MidiPort::inputCallback(double, std::vector<unsigned char> *message, void *self)
{
    // On RtMidi's thread: only the bytes cross, to this object's thread, in bounded number.
    auto *port = static_cast<MidiPort *>(self);
    if (!message || message->empty() || message->size() > MostMessageBytes)
        return;
    if (port->m_waiting.fetch_add(1) >= MostWaitingMessages) {
        port->m_waiting.fetch_sub(1);
        return;
    }
    QMetaObject::invokeMethod(
        port, [port, bytes = midi::Bytes(message->begin(), message->end())] { port->deliver(bytes); },
        Qt::QueuedConnection);
}

void MidiPort::deliver(const midi::Bytes &message)
{
    m_waiting.fetch_sub(1);
    if (m_attached)
        emit received(message);
}
