#pragma once

#include <QPushButton>

// A push button whose caption breaks into lines where one line would not fit its width, as
// "Send update to device" must on a button 81 pixels wide.
class WrappingButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // Where and how the caption is laid out: the style's contents rectangle, centred, wrapped.
    QRect captionRect() const;
    static constexpr int CaptionFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

protected:
    void paintEvent(QPaintEvent *event) override;
};
