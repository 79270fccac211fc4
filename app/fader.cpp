#include "app/fader.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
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
    if (change != SliderValueChange) {
        QSlider::sliderChange(change);
        return;
    }
    // The operator's move is told before the repaint is asked for, which wakes the event
    // loop: the level command it brings goes out first.
    if (!m_settingFromProgram)
        emit scrolled(m_index, value());
    // Nothing but the channel shows the position: repainting the whole fader would repaint
    // its ten scale boxes too, for every move and every fader a state dump sets.
    update(channelRect());
}

void Fader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    } else if (underMouse() && thumbRect().contains(mapFromGlobal(QCursor::pos()))) {
        option.activeSubControls = QStyle::SC_SliderHandle;
    }

    // The style fills the groove from the first position of the range to the thumb: from +12
    // down, the reverse of a level meter. Read from the other end, the same thumb place is
    // the mirrored position, and the fill then runs from Off up to the thumb.
    QStyleOptionSlider channel = option;
    channel.subControls = QStyle::SC_SliderGroove;
    channel.upsideDown = !option.upsideDown;
    channel.sliderPosition = option.maximum + option.minimum - option.sliderPosition;
    channel.sliderValue = option.maximum + option.minimum - option.sliderValue;
    style()->drawComplexControl(QStyle::CC_Slider, &channel, &painter, this);

    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void Fader::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (event->button() != Qt::LeftButton || !channelRect().contains(at.toPoint())) {
        QSlider::mousePressEvent(event);
        return;
    }
    const QRect thumb = thumbRect();
    if (at.y() < thumb.top() || at.y() > thumb.bottom()) {
        // One large step towards the click, repeated while the button is held, as on the groove.
        const SliderAction action = at.y() < thumb.top() ? SliderPageStepSub : SliderPageStepAdd;
        m_stripPressHeld = true;
        triggerAction(action);
        // The step may have opened a message box, which took the mouse and its release.
        if (m_stripPressHeld)
            setRepeatAction(action);
        event->accept();
        return;
    }
    // Beside the thumb counts as on it: the press takes hold of the thumb at that height.
    const QPointF onThumb(thumb.center().x(), at.y());
    QMouseEvent press(event->type(), onThumb, mapToGlobal(onThumb), event->button(), event->buttons(),
                      event->modifiers(), event->pointingDevice());
    QSlider::mousePressEvent(&press);
    event->setAccepted(press.isAccepted());
}

void Fader::mouseReleaseEvent(QMouseEvent *event)
{
    m_stripPressHeld = false;
    setRepeatAction(SliderNoAction);
    QSlider::mouseReleaseEvent(event);
}

bool Fader::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        // A message box that the move brought up takes the focus before the move's own
        // repaint is asked for: the fader shows its new position under the box all the same.
        update(channelRect());
        endPress();
        break;
    case QEvent::Hide:
        endPress();
        break;
    default:
        break;
    }
    return QSlider::event(event);
}

void Fader::endPress()
{
    if (!m_stripPressHeld && !isSliderDown() && repeatAction() == SliderNoAction)
        return;
    // The operator's release went elsewhere; this one ends the press, a drag included, as it would.
    const QPointF at = thumbRect().center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    mouseReleaseEvent(&release);
}

QRect Fader::thumbRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

QRect Fader::channelRect() const
{
    constexpr int ChannelWidth = 24;
    return QRect(0, 0, std::min(width(), ChannelWidth), height());
}

void Fader::showTip()
{
    if (m_text.isEmpty())
        return;
    const QRect thumb = thumbRect();
    QToolTip::showText(mapToGlobal(QPoint(thumb.right() + 4, thumb.top())), m_text, this);
}
