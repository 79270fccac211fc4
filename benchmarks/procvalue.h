#pragma once

#include <QString>

// The value of the first "key: value" line of a /proc file whose line starts with `key`;
// empty when there is none.
QString procValue(const char *file, const char *key);
