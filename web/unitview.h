#pragma once

#include "web/protocol/servermessages.h"

class UnitLink;

// A unit as the web remote shows it, from its link.
webmsg::UnitView unitView(const UnitLink &link);
