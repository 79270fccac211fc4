/*
 * Ties a WindowRig to its own FakeUnit. connectUnit checks each step of the connect handshake in
 * turn, and deliver feeds the unit's output while watching the controller's arrived-byte count.
 */
#include "tests/support/mixerrig.h"

#include <QLabel>

MixerRig::MixerRig(const char *address, LinkTiming timing)
    : WindowRig(timing)
    , unit(QHostAddress(QString::fromLatin1(address)))
{
}

// Uses unit.address() rather than the constructor's address, since listen() may have moved the
// unit.
void MixerRig::pressConnect() { pressConnect(unit.address().toString()); }

bool MixerRig::connectUnit(const QByteArray &dump)
{
    if (!unit.listen()) {
        qWarning("The fake unit cannot listen on %s", qPrintable(unit.address().toString()));
        return false;
    }
    pressConnect();
    // The window's Label3 must read exactly "Connected"; any other text ends the handshake with a
    // warning.
    if (window.Label3->text() != QStringLiteral("Connected")) {
        qWarning("Connect ended with \"%s\"", qPrintable(window.Label3->text()));
        return false;
    }
    if (!unit.waitForReceived("dump\r\n")) {
        qWarning("No dump command reached the unit");
        return false;
    }
    if (!dump.isEmpty() && !deliver(dump)) {
        qWarning("The controller did not take the state dump");
        return false;
    }
    // Clearing here leaves tests seeing only what the controller sends after the handshake.
    unit.clearReceived();
    return true;
}

bool MixerRig::deliver(const QByteArray &chunk)
{
    // arrivedBytes() is cumulative, so the target is the old total plus the chunk: with 120 bytes
    // arrived, a 30-byte chunk waits for 150.
    const qint64 before = arrivedBytes();
    unit.send(chunk);
    return waitForArrived(before + chunk.size(), 5000);
}
