#include "link/fader.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>

Fader::Fader(int index, QWidget *parent)
    : QSlider(Qt::Vertical, parent)
    , m_index(index)
{
    setRange(Top, Bottom);
    setSingleStep(1);
    setPageStep(5);
    setTickPosition(QSlider::NoTicks);
    // Position 0 sits at the top, and Up, Page Up and the wheel move the thumb up.
    setInvertedAppearance(true);
    setInvertedControls(true);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, &Fader::onValueChanged);
    connect(this, &QSlider::sliderPressed, this, &Fader::showTip);
    connect(this, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
}

void Fader::setPosition(int position)
{
    m_settingFromProgram = true;
    setValue(position);
    m_settingFromProgram = false;
}

void Fader::setText(const QString &text)
{
    m_text = text;
    if (isSliderDown())
        showTip();
}

void Fader::initStyleOption(QStyleOptionSlider *option) const
{
    QSlider::initStyleOption(option);
    option->rect = option->rect.intersected(channelRect());
}

void Fader::sliderChange(SliderChange change)
{
    // Nothing but the channel shows the position: repainting the whole fader would repaint
    // its ten scale boxes too, for every move and every fader a state dump sets.
    if (change == SliderValueChange)
        update(channelRect());
    else
        QSlider::sliderChange(change);
}

QRect Fader::channelRect() const
{
    constexpr int ChannelWidth = 24;
    return QRect(0, 0, std::min(width(), ChannelWidth), height());
}

void Fader::onValueChanged()
{
    if (!m_settingFromProgram)
        emit scrolled(m_index);
}

void Fader::showTip()
{
    if (m_text.isEmpty())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QToolTip::showText(mapToGlobal(QPoint(thumb.right() + 4, thumb.top())), m_text, this);
}
