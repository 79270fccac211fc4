#pragma once

#include <QWidget>

// The outline drawn around the faders: a rounded rectangle with a one-pixel solid line,
// transparent inside and to the mouse.
class RoundedFrame : public QWidget
{
    Q_OBJECT

public:
    explicit RoundedFrame(QWidget *parent = nullptr);

private:
    static constexpr int Radius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
};
