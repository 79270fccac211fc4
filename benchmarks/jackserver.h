#pragma once

#include <QProcess>

// A JACK server of the benchmarks' own (klv640-bench) on its dummy backend, for the fader
// surface's figures: the service and the benchmark's surface both find it through
// JACK_DEFAULT_SERVER, and nobody starts one by asking for it (JACK_NO_START_SERVER).
class JackServer
{
public:
    // A MIDI period as short as a small audio interface's: 128 frames at 48 kHz. The dummy
    // backend waits the period's time between cycles.
    static constexpr int SampleRate = 48000;
    static constexpr int PeriodFrames = 128;
    static constexpr double periodSeconds() { return double(PeriodFrames) / SampleRate; }

    JackServer();
    ~JackServer();
    JackServer(const JackServer &) = delete;
    JackServer &operator=(const JackServer &) = delete;

    // Starts it and waits until it answers; false if another of that name runs already or it
    // did not answer within `limitMs`.
    bool start(int limitMs);

private:
    QProcess m_process;
};
