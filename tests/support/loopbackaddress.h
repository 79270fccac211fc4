#pragma once

#include <QHostAddress>

// Test units listen on loopback addresses of their own, port 10001. When the one a test names
// is taken (a unit started by hand on this machine, say), the unit moves to another of these:
// 127.X.Y.Z with X from 64 to 191, a range no test names.
QHostAddress anotherLoopbackAddress();
