#pragma once

#include <QString>

// The unit's name as it stands in metrics labels, URLs and OSC addresses: every character other
// than A-Z, a-z, 0-9, '-', '_' and '.' written as '_' ("Stage left" is "Stage_left"), one '_'
// for each character outside ASCII. The OSC layer's pure library has the same rule
// (osc::addressName); this stands in for it until that library is in the tree, and then
// forwards to it.
QString addressNameOf(const QString &showName);
