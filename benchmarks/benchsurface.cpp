/*
 * `expectMotor` sets the strip and travel to watch for under the mutex, RtMidi's callback thread
 * records the time of the first pitch bend that matches, and `waitForMotor` blocks on the
 * condition variable until that time is set or the timeout passes.
 */
#include "benchmarks/benchsurface.h"

BenchSurface::BenchSurface()
    : m_out(RtMidi::UNIX_JACK, Name)
    , m_in(RtMidi::UNIX_JACK, Name)
{
    // RtMidi calls this on its own thread with `this` as user data, which is why `received` locks
    // the mutex.
    m_in.setCallback(
        [](double, std::vector<unsigned char> *message, void *self) { static_cast<BenchSurface *>(self)->received(*message); },
        this);
    m_out.openVirtualPort("to service");
    m_in.openVirtualPort("from service");
}

// The callback is cancelled first so RtMidi's thread does not call into an object being destroyed.
BenchSurface::~BenchSurface() { m_in.cancelCallback(); }

void BenchSurface::send(const midi::Bytes &message) { m_out.sendMessage(message.data(), message.size()); }

void BenchSurface::expectMotor(int strip, int travel)
{
    const std::lock_guard lock(m_mutex);
    m_strip = strip;
    m_travel = travel;
    // An earlier arrival is cleared so the wait sees only a message matching the new expectation.
    m_arrival.reset();
}

std::optional<std::chrono::system_clock::time_point> BenchSurface::waitForMotor(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_arrival.has_value(); });
    return m_arrival;
}

void BenchSurface::received(const std::vector<unsigned char> &message)
{
    // Time taken before parsing and locking, so waiting on the mutex does not add to it.
    const auto now = std::chrono::system_clock::now();
    const std::optional<midi::ChannelMessage> channel = midi::channelMessage(message);
    if (!channel || channel->kind != midi::MessageKind::PitchBend)
        return;
    const std::lock_guard lock(m_mutex);
    // Strips count from 1, channels here from 0: strip 3 is channel 2. Only the first matching
    // message sets the arrival.
    if (channel->channel + 1 == m_strip && channel->value == m_travel && !m_arrival) {
        m_arrival = now;
        m_arrived.notify_all();
    }
}
