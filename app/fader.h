#pragma once

#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"

#include <QSlider>
#include <QString>

#include <array>

class QStyleOptionSlider;

// A vertical level fader: positions from the top (+12 dB) to Off at the bottom, a text that is shown in a tip
// beside the thumb while the operator drags it, and a scroll notification that only the
// operator's own moves raise. Positions the program sets with setPosition() stay silent.
class Fader : public QSlider
{
    Q_OBJECT

public:
    static constexpr int Top = protocol::TopPosition;
    static constexpr int Bottom = protocol::OffPosition;

    Fader(int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    int position() const { return value(); }
    void setPosition(int position);

    QString text() const { return m_text; }
    void setText(const QString &text);

    // Where the thumb is drawn, in the fader's own coordinates.
    QRect thumbRect() const;

signals:
    // The operator moved this fader to `position`.
    void scrolled(int index, int position);

protected:
    // The channel and thumb use the left part of the rectangle; the printed scale covers the rest.
    void initStyleOption(QStyleOptionSlider *option) const override;
    // A new position is told (the operator's) and repaints the channel alone, not the scale
    // boxes in front of the rest.
    void sliderChange(SliderChange change) override;
    // The channel is filled from the Off end up to the thumb, as a level meter reads.
    void paintEvent(QPaintEvent *event) override;
    // The whole channel strip takes a click, not only the narrow groove drawn in it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A fader moves only while the operator acts on it: whatever takes the mouse or the focus
    // from it (a message box, another window) ends the press, which then gets no release.
    bool event(QEvent *event) override;

private:
    QRect channelRect() const;
    void endPress();
    void showTip();

    int m_index;
    QString m_text;
    bool m_settingFromProgram = false;
    // A press in the strip above or below the thumb is held; what its first step brings
    // about (a message box) may end it before its repeat begins.
    bool m_stripPressHeld = false;
};

// The six level faders, Slider1(0) to Slider1(5).
using Faders = std::array<Fader *, protocol::Channels>;
