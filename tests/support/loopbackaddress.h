#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// Test units listen on loopback addresses of their own, port 10001. When the one a test names
// is taken (a unit started by hand on this machine, say), the unit moves to another of these:
// 127.X.Y.Z with X from 64 to 191, a range no test names.
QHostAddress anotherLoopbackAddress();

// A unit that moved is noted, so that a program run by the test reaches it under the address
// the test names, and what the program says of it reads with that address again; one that did
// not move is noted too, undoing an earlier move from the same address.
void noteMoved(const QHostAddress &named, const QHostAddress &actual);
// The text with every named address that moved replaced by where its unit listens.
QString withMovedAddresses(const QString &text);
// The text with every moved unit's address replaced by the one the test names.
QByteArray withNamedAddresses(const QByteArray &text);
