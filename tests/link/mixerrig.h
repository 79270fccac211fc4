#pragma once

#include "app/controllerwindow.h"
#include "tests/support/fakeunit.h"
#include "tests/support/scriptedprompts.h"

#include <QByteArray>
#include <QString>

class Fader;

// The real window, offscreen, worked like an operator works it, against a fake unit of its
// own on one loopback address.
class MixerRig
{
public:
    // Short waits; the watchdog long enough never to expire unless a test waits for it.
    static constexpr LinkTiming Quick{std::chrono::milliseconds(50), std::chrono::seconds(60)};
    // A watchdog that expires soon after an unanswered command.
    static constexpr LinkTiming Expiring{std::chrono::milliseconds(50), std::chrono::milliseconds(200)};

    static inline const QString LostLink = QStringLiteral("Lost connection to Remote\r\nPlease Re-connect");
    static inline const QString PleaseConnect = QStringLiteral("Please Connect");
    static inline const QString LocalRefusal = QStringLiteral("Set Control to 'Remote' to adjust levels");

    explicit MixerRig(const char *address, LinkTiming timing = Quick);

    // Types the host and presses Connect; returns when the Connect handler has finished.
    void pressConnect(const QString &host);
    void pressConnect();
    // Connects to a listening unit, which answers the dump command with `dump` unless it is
    // empty; the unit's record is cleared afterwards. False if any step did not happen.
    bool connectUnit(const QByteArray &dump = {});
    // Writes one chunk from the unit and waits until the controller has taken all of it.
    bool deliver(const QByteArray &chunk);
    // The operator moves a fader to another position.
    void move(int index, int position);

    Fader *fader(int index) const;
    // "Remote", "Local", "unknown" (both in the button-face colour), or what else they show.
    QString shownMode() const;
    QList<int> positions() const;

    ScriptedPrompts prompts;
    FakeUnit unit;
    ControllerWindow window;
};
