#pragma once

#include "ctl/ctlcommandline.h"

// klv640ctl scene: works the show file and its units; the exit status.
int runScene(const CtlOptions &options);
