#pragma once

#include "midi/format/channelmessage.h"

#include <RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// The benchmark's fader surface: a MIDI output and input on JACK (RtMidi's virtual ports) that
// klv640d finds by their name, and the wall time each motor message (a pitch bend) is received,
// taken in RtMidi's callback as it is handed the message.
class BenchSurface
{
public:
    static constexpr const char *Name = "klv640-bench-surface";

    BenchSurface();
    ~BenchSurface();
    BenchSurface(const BenchSurface &) = delete;
    BenchSurface &operator=(const BenchSurface &) = delete;

    void send(const midi::Bytes &message);
    // From now on, waits for the motor of `strip` to be sent to `travel`.
    void expectMotor(int strip, int travel);
    // When the motor expected arrived, waiting at most `timeoutMs`; none if it did not.
    std::optional<std::chrono::system_clock::time_point> waitForMotor(int timeoutMs);

private:
    void received(const std::vector<unsigned char> &message);

    RtMidiOut m_out;
    RtMidiIn m_in;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_strip = 0;
    int m_travel = -1;
    std::optional<std::chrono::system_clock::time_point> m_arrival;
};
