#pragma once

#include "tests/support/fakeunit.h"
#include "tests/support/windowrig.h"

#include <QByteArray>

// The window against a fake unit of its own on one loopback address.
class MixerRig : public WindowRig
{
public:
    // Short waits; the watchdog long enough never to expire unless a test waits for it.
    static constexpr LinkTiming Quick{std::chrono::milliseconds(50), std::chrono::seconds(60)};
    // A watchdog that expires soon after an unanswered command.
    static constexpr LinkTiming Expiring{std::chrono::milliseconds(50), std::chrono::milliseconds(200)};

    explicit MixerRig(const char *address, LinkTiming timing = Quick);

    using WindowRig::pressConnect;
    // Presses Connect towards the rig's own unit.
    void pressConnect();
    // Connects to a listening unit, which answers the dump command with `dump` unless it is
    // empty; the unit's record is cleared afterwards. False if any step did not happen.
    bool connectUnit(const QByteArray &dump = {});
    // Writes one chunk from the unit and waits until the controller has taken all of it.
    bool deliver(const QByteArray &chunk);

    FakeUnit unit;
};
