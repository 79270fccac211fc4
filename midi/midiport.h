#pragma once

#include "midi/format/channelmessage.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class RtMidiIn;
class RtMidiOut;

// One MIDI input and output pair (or an input alone) on RtMidi, found by a part of the ports'
// names (see midi::portMatches) on ALSA or on JACK. The ports are looked for every second: a
// pair that goes is logged and closed, and a pair that comes (again) is opened and attached()
// is signalled. What comes in is handed to this object's thread, never handled on RtMidi's own.
class MidiPort : public QObject
{
    Q_OBJECT

public:
    enum class Api { Alsa, Jack };
    // A fader surface is answered; a plain controller may have no output at all.
    enum class Ports { InputAndOutput, InputOnly };

    // At most this many messages wait for this object's thread; beyond, input is dropped.
    static constexpr int MostWaitingMessages = 1024;
    static constexpr int LookIntervalMs = 1000;
    // While the MIDI system itself cannot be reached, it is tried again ever less often, up to this.
    static constexpr int MostRetryIntervalMs = 30000;

    // The program's own ports are named for their use: "surface in", "surface out".
    MidiPort(Api api, Ports ports, QString pattern, QString use, QObject *parent = nullptr);
    ~MidiPort() override;

    // Begins looking for the ports.
    void start();
    bool isAttached() const { return m_attached; }
    // Sent while attached to an output; dropped otherwise.
    void send(const midi::Bytes &message);

signals:
    void attached();
    void detached();
    void received(const midi::Bytes &message);
    void logLine(const QString &line);

private:
    void look();
    void attach(unsigned inIndex, const std::string &inName, std::optional<unsigned> outIndex, const std::string &outName);
    void detach(const QString &why);
    // A client of the MIDI system, its errors told to this object.
    template <typename Client>
    std::unique_ptr<Client> client(const std::string &name);
    void closeClients();
    // The MIDI system could not be reached: it is tried again later, ever less often.
    void unavailable(const QString &why);
    void deliver(const midi::Bytes &message);
    static void inputCallback(double deltaSeconds, std::vector<unsigned char> *message, void *self);
    // RtMidi's errors and warnings, told on the calling thread instead of thrown or printed.
    static void errorCallback(int type, const std::string &text, void *self);

    Api m_api;
    Ports m_ports;
    QString m_pattern;
    QString m_use;
    std::unique_ptr<RtMidiIn> m_in;
    std::unique_ptr<RtMidiOut> m_out;
    QTimer m_look;
    bool m_attached = false;
    QString m_inName;
    QString m_outName;
    // Whether "no port" was logged since the last attach, so that it is logged once.
    bool m_toldMissing = false;
    QString m_lastError;
    // What RtMidi told during the call under way.
    QString m_trouble;
    std::atomic<int> m_waiting{0};
};
