/*
 * Maps each Mode to its lower-case word and back; any Mode other than Remote is written "local",
 * and reading accepts only the two exact words.
 */
#include "link/protocol/mode.h"

namespace protocol {

namespace {
constexpr std::string_view RemoteName = "remote";
constexpr std::string_view LocalName = "local";
} // namespace

std::string_view modeName(Mode mode)
{
    return mode == Mode::Remote ? RemoteName : LocalName;
}

std::optional<Mode> modeFromName(std::string_view name)
{
    if (name == RemoteName)
        return Mode::Remote;
    if (name == LocalName)
        return Mode::Local;
    return std::nullopt;
}

} // namespace protocol
