#pragma once

#include "tests/web/unitlog.h"
#include "tests/web/websession.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// klv640d's web remote in one browser session, read and worked through the names its DOM
// promises: strips by unit (section.strip[data-unit]), faders by channel, the mode group, the
// token form, the scenes and cues, body[data-link] and the banner.
class RemotePage
{
public:
    explicit RemotePage(WebSession &session);
    WebSession &session() { return m_session; }

    // Navigates and waits until the first whole state is drawn and the link is live.
    bool open(const QUrl &url, int timeoutMs = 10000);

    // One unit's strip as a line of text, for comparing with strip(UnitState) and downStrip():
    // "Connected, enabled, mode remote: 12 0 dB, 18 -6 dB, ..." (each fader's position and the
    // text it speaks, and what it shows beside when that differs); a greyed strip without its
    // levels. Controls are "enabled", "disabled", "faders disabled" (the mode buttons not) or
    // counted; the text that the faders' aria-describedby names follows the mode, quoted (or
    // said hidden, or outside the strip).
    QString strip(const QString &unit);
    enum class Controls { Enabled, Disabled };
    // A unit in Local has its faders disabled, with the reason.
    static QString strip(const UnitState &state, Controls controls = Controls::Enabled);
    static QString localReason() { return QStringLiteral("Local control at the unit: levels are set there"); }
    static QString downStrip();
    // The text a position shows: "12 dB" at the top, "Off" at the bottom.
    static QString levelText(int position);
    // The position of such a text; -1 for any other.
    static int positionOfText(const QString &text);

    // The strips' unit names in order, each as its heading says it.
    QStringList units();
    // The fader's position (52 - its value); -1 when there is no such fader.
    int position(const QString &unit, int channel);
    QString fader(const QString &unit, int channel);
    // Where the fader's cap is drawn, in CSS pixels along the fader from its centre (down
    // positive), and the fader's and the cap's lengths; from the fader's value and the page's
    // --thumb-len, as the page's stylesheet places the cap. All 0 when there is no such fader.
    struct Geometry
    {
        int thumb = 0;
        int length = 0;
        int cap = 0;
    };
    Geometry geometry(const QString &unit, int channel);
    // The fader's description as the browser gives it to a screen reader (its accessibility
    // tree); empty when it has none.
    QString description(const QString &unit, int channel);
    QString modeButton(const QString &unit, const QString &caption);
    // Scrolls the element into the middle of the viewport, for the pointer to reach.
    bool reveal(const QString &element);

    QString link();   // body[data-link]: "live" or "lost"
    QString role();   // "Operating" or "Read-only"
    QString banner(); // the alert's text
    bool offline();   // body.offline
    // Every control that changes something (faders, mode, scene buttons): "enabled",
    // "disabled", or how many of each.
    QString changeControls();

    // Types the token into "Operator token" and presses "Use token".
    bool useToken(const QString &token);

    QStringList scenes(); // "Intro | 0 s | [Recall Intro: Recall]" for each, in order
    QStringList cues();   // the names, the current one marked "> "
    QString result();     // the last result's text
    // How many results were shown since the first call (each shown anew, even when it reads
    // as the one before).
    int resultsShown();
    // The button whose accessible name (aria-label, else its text) is this.
    QString button(const QString &name);
    bool press(const QString &buttonName);

    QString error() const { return m_session.error(); }

private:
    WebSession &m_session;
};
