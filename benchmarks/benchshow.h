#pragma once

#include <QString>
#include <QStringList>

// A show file for the service's figures: a unit "Stage N" at each of `hosts`, four scenes that
// set every unit's six levels (with fades), and a cue list of them. False if it could not be written.
bool writeBenchShow(const QString &path, const QStringList &hosts);
