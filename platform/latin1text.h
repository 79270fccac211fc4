#pragma once

#include <QString>

#include <string_view>

// One character per byte: the system's own texts are plain ASCII, and nothing decodes them.
inline QString latin1Text(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
