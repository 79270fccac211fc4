#pragma once

#include <QtGlobal>

// Asks the system for a receive buffer of about `bytes` on a socket; on a listening socket the
// connections it accepts inherit it from their first segment on, before any window is announced.
// False where the system refused or cannot be asked.
bool setReceiveBuffer(qintptr socketDescriptor, int bytes);
