/*
 * Presents each Fader to assistive technology as a value in dB: a factory installed once hands Qt
 * a FaderAccessible for Fader objects, which converts between raw positions and decibels through
 * the protocol's level scale.
 */
#include "app/faderaccessible.h"

#include "app/fader.h"
#include "link/protocol/levelscale.h"

#include <algorithm>

namespace {

// Returning null for any other class leaves that object to Qt's other factories.
QAccessibleInterface *faderInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(Fader::staticMetaObject.className()))
        return new FaderAccessible(static_cast<Fader *>(object));
    return nullptr;
}

} // namespace

FaderAccessible::FaderAccessible(Fader *fader)
    : QAccessibleWidget(fader, QAccessible::Slider)
{
}

Fader *FaderAccessible::fader() const { return static_cast<Fader *>(widget()); }

QString FaderAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return QString::fromStdString(protocol::spokenLevel(fader()->position()));
    return QAccessibleWidget::text(kind);
}

void *FaderAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QVariant FaderAccessible::currentValue() const { return protocol::levelDecibels(fader()->position()); }

void FaderAccessible::setCurrentValue(const QVariant &value)
{
    // Taken as one position per dB down from the top; the result is clamped to the range, and
    // setValue rather than setPosition makes it an operator move that raises scrolled.
    const int position = protocol::levelDecibels(0) - value.toInt();
    fader()->setValue(std::clamp(position, fader()->minimum(), fader()->maximum()));
}

// Position and level run opposite ways, so the minimum position gives the maximum level.
QVariant FaderAccessible::maximumValue() const { return protocol::levelDecibels(fader()->minimum()); }
QVariant FaderAccessible::minimumValue() const { return protocol::levelDecibels(fader()->maximum()); }
QVariant FaderAccessible::minimumStepSize() const { return fader()->singleStep(); }

void installFaderAccessibility()
{
    // The function-local static runs the lambda once, so repeated calls install no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(faderInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
