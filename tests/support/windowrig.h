#pragma once

#include "app/controllerwindow.h"
#include "link/protocol/texts.h"
#include "platform/latin1text.h"
#include "tests/support/scriptedprompts.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class Fader;

// The real window, shown offscreen with scripted prompts, worked as an operator works it and
// read as an operator reads it. Whatever plays the unit belongs to the test.
class WindowRig
{
public:
    static inline const QString LostLink = latin1Text(protocol::message::LostConnection);
    static inline const QString PleaseConnect = latin1Text(protocol::message::PleaseConnect);
    static inline const QString LocalRefusal = latin1Text(protocol::message::LocalRefusal);

    explicit WindowRig(LinkTiming timing);

    // Types the host and presses Connect; returns when the Connect handler has finished.
    void pressConnect(const QString &host);
    // The operator moves a fader to another position (a drag or a key does the same).
    void move(int index, int position);
    // From now on every message is shown as the operator sees it, in a real modal box over
    // the window, which takes the mouse and the focus while it is up. `whileShown` runs inside
    // the box's own loop once it is active; then the operator clicks its OK.
    void showMessagesModally(std::function<void(const QString &)> whileShown = {});
    // The operator presses the arrow key on a fader: one step up the scale. True when that
    // sent a level command, which now awaits its acknowledgement.
    bool moveUp(int index);

    Fader *fader(int index) const;
    QList<int> positions() const;
    // What the mode buttons' colours show against the system palette: "Remote", "Local",
    // "unknown" (both in the button-face colour), or "mixed".
    QString shownMode() const;

    // Bytes the controller has taken from its socket since the rig was made.
    qint64 arrivedBytes() const;
    bool waitForArrived(qint64 bytes, int timeoutMs = 10000);
    // Waits until the outstanding command has been acknowledged.
    bool waitForAcknowledged(int timeoutMs = 10000);

    ScriptedPrompts prompts;
    ControllerWindow window;

private:
    // A running sum, not a record of every arrival: a flood of tiny chunks must not grow
    // the test's own memory. Declared last, the counter's context goes first and takes its
    // connection with it.
    qint64 m_arrivedBytes = 0;
    QObject m_arrivalCounter;
};
