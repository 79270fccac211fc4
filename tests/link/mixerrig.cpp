/*
 * Drives the real controller window the way an operator would, against a fake unit on a loopback
 * address of its own. The constructor hands the window the scripted prompts and the link timing,
 * then shows it. pressConnect types a host and clicks Connect, and connectUnit builds on it: it
 * brings the link up, answers the dump request, then clears the unit's record. deliver sends bytes
 * from the unit and waits on the window's socket, while fader, positions and shownMode read back
 * what the window shows.
 */
#include "tests/link/mixerrig.h"

#include "link/fader.h"
#include "link/modebuttons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

MixerRig::MixerRig(const char *address, LinkTiming timing)
    : unit(QHostAddress(QString::fromLatin1(address)))
    , window(&prompts, timing)
{
    window.show();
}

void MixerRig::pressConnect(const QString &host)
{
    window.txtHost->setText(host);
    QTest::mouseClick(window.cmdConnect, Qt::LeftButton);
}

void MixerRig::pressConnect() { pressConnect(unit.address().toString()); }

bool MixerRig::connectUnit(const QByteArray &dump)
{
    // The fake unit has to be listening before Connect is pressed, or the connection attempt finds
    // nothing at the address.
    if (!unit.listen()) {
        qWarning("The fake unit cannot listen on %s", qPrintable(unit.address().toString()));
        return false;
    }
    pressConnect();
    // The status label must read Connected once the click handler has returned; any other text is
    // reported.
    if (window.Label3->text() != QStringLiteral("Connected")) {
        qWarning("Connect ended with \"%s\"", qPrintable(window.Label3->text()));
        return false;
    }
    // The controller's first command after connecting is dump, and the answer is sent only after
    // that command has arrived.
    if (!unit.waitForReceived("dump\r\n")) {
        qWarning("No dump command reached the unit");
        return false;
    }
    if (!dump.isEmpty() && !deliver(dump)) {
        qWarning("The controller did not take the state dump");
        return false;
    }
    // Clearing the record leaves later checks of received() with only the commands sent after
    // connecting.
    unit.clearReceived();
    return true;
}

bool MixerRig::deliver(const QByteArray &chunk)
{
    // The spy is created before sending so no arrival is missed. Each dataArrival carries a byte
    // count as its first argument, and these are summed until they cover the chunk. For example,
    // an 11-byte chunk read as 4 bytes then 7 ends the wait at 11. It returns false after 5
    // seconds.
    QSignalSpy arrivals(&window.sockMain, &ClientSocket::dataArrival);
    unit.send(chunk);
    return QTest::qWaitFor(
        [&] {
            qint64 taken = 0;
            for (const QList<QVariant> &arrival : arrivals)
                taken += arrival.at(0).toLongLong();
            return taken >= chunk.size();
        },
        5000);
}

void MixerRig::move(int index, int position)
{
    // What a drag or a key press does to the slider: a move the operator made.
    fader(index)->setSliderPosition(position);
}

Fader *MixerRig::fader(int index) const { return window.Slider1.at(static_cast<std::size_t>(index)); }

QString MixerRig::shownMode() const
{
    using ModeButtons::Face;
    const bool remote = ModeButtons::shows(window.Command6, Face::Highlight);
    const bool local = ModeButtons::shows(window.Command7, Face::Highlight);
    const bool remoteFace = ModeButtons::shows(window.Command6, Face::ButtonFace);
    const bool localFace = ModeButtons::shows(window.Command7, Face::ButtonFace);
    // Remote highlighted with Local in the plain face reads Remote, and the reverse reads Local.
    // Any other combination, such as both highlighted, reads mixed.
    if (remote && localFace)
        return QStringLiteral("Remote");
    if (local && remoteFace)
        return QStringLiteral("Local");
    if (remoteFace && localFace)
        return QStringLiteral("unknown");
    return QStringLiteral("mixed");
}

QList<int> MixerRig::positions() const
{
    QList<int> result;
    // Positions are listed in the window's fader order, so index 0 is input 1.
    for (const Fader *each : window.Slider1)
        result << each->position();
    return result;
}
