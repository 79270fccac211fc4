#pragma once

#include <QLabel>
#include <QObject>

#include <initializer_list>

// Tells assistive technology when the caption of a status label changes. The caption is the
// label's accessible description, beside its fixed accessible name ("Link status"), and each
// new one is announced as a description change. A label says nothing when its text is set,
// so the announcer looks whenever the label is painted: that is when a new caption shows.
class StatusAnnouncer : public QObject
{
    Q_OBJECT

public:
    StatusAnnouncer(std::initializer_list<QLabel *> labels, QObject *parent = nullptr);

signals:
    // A new caption of `label` has been handed to assistive technology.
    void announced(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
