#pragma once

#include "web/protocol/servermessages.h"

class UnitLink;

// A unit as the web remote shows it, from its link: what the unit confirmed.
webmsg::UnitView unitView(const UnitLink &link);
