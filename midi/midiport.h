#pragma once

#include "midi/format/channelmessage.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

class RtMidiIn;
class RtMidiOut;

// One MIDI input and output pair on RtMidi, found by a part of the ports' names (see
// midi::portMatches) on ALSA or on JACK. The ports are looked for every second: a pair that
// goes is logged and closed, and a pair that comes (again) is opened and attached() is
// signalled. What comes in is handed to this object's thread, never handled on RtMidi's own.
class MidiPort : public QObject
{
    Q_OBJECT

public:
    enum class Api { Alsa, Jack };

    // At most this many messages wait for this object's thread; beyond, input is dropped.
    static constexpr int MostWaitingMessages = 1024;
    static constexpr int LookIntervalMs = 1000;
    // While the MIDI system itself cannot be reached, it is tried again ever less often, up to this.
    static constexpr int MostRetryIntervalMs = 30000;

    // clientName: how this program's ports are named on the system ("klv640d").
    MidiPort(Api api, QString pattern, QString clientName, QObject *parent = nullptr);
    ~MidiPort() override;

    // Begins looking for the ports.
    void start();
    bool isAttached() const { return m_attached; }
    // The input port's name while attached.
    QString portName() const { return m_inName; }
    // Sent while attached; dropped otherwise.
    void send(const midi::Bytes &message);

signals:
    void attached();
    void detached();
    void received(const midi::Bytes &message);
    void logLine(const QString &line);

private:
    void look();
    void attach(unsigned inIndex, const std::string &inName, unsigned outIndex, const std::string &outName);
    void detach(const QString &why);
    bool openClients();
    // The MIDI system could not be reached: the clients are dropped and tried again later.
    void unavailable(const QString &why);
    void deliver(const midi::Bytes &message);
    static void inputCallback(double deltaSeconds, std::vector<unsigned char> *message, void *self);
    // RtMidi's errors and warnings, told on the calling thread instead of thrown or printed.
    static void errorCallback(int type, const std::string &text, void *self);

    Api m_api;
    QString m_pattern;
    QString m_clientName;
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
