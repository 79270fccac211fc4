#pragma once

#include "ctl/ctlcommandline.h"

// ports: reads the units list of a klv640d and prints, for each unit, the address of the port
// on which the service speaks the unit's own protocol for it. Returns the exit status.
int listUnitPorts(const CtlOptions &options);
