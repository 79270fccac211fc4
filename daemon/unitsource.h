#pragma once

#include "daemon/daemonoptions.h"
#include "scenes/show.h"

#include <QList>
#include <QString>

// The units the service keeps: a show file's, or those given by address.
struct UnitSource
{
    QList<ShowUnit> units;
    QString error; // why the service cannot start
};

UnitSource unitsOf(const DaemonOptions &options);
