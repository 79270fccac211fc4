#pragma once

#include "daemon/daemonoptions.h"
#include "scenes/show.h"

#include <QList>
#include <QString>

// The units the service keeps: a show file's, or those given by address.
struct UnitSource
{
    QList<ShowUnit> units;
    // No show file at --show yet: the service starts with an empty show (no units, no scenes),
    // and the first program that saves a change to it (klv640ctl scene, the window) creates it.
    bool emptyShow = false;
    QString error; // why the service cannot start: a file no restart mends
};

UnitSource unitsOf(const DaemonOptions &options);
