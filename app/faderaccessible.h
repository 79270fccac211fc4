#pragma once

#include <QAccessibleWidget>

class Fader;

// What assistive technology is told of a fader: a slider whose value is the level in dB,
// read out as "-6 dB" or "Off", rather than the raw position the unit is sent.
class FaderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit FaderAccessible(Fader *fader);

    QString text(QAccessible::Text kind) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    // Setting the value is the operator's own move, like a drag or a key.
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    Fader *fader() const;
};

// Makes Qt's accessibility ask FaderAccessible about every Fader; once per program is enough.
void installFaderAccessibility();
