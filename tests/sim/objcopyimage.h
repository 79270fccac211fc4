#pragma once

#include <QString>

#include <map>

// What objcopy, an independent Intel HEX reader, finds in a HEX file: byte by address.
// Empty if objcopy refused the file; then `failure`, if given, says why.
std::map<quint32, quint8> objcopyImage(const QString &hexFile, QString *failure = nullptr);
