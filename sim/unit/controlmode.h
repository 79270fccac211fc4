#pragma once

namespace sim {

// Remote: the controller sets the levels. Local: the front panel does.
enum class ControlMode { Local, Remote };

// The character the unit uses for a mode on the wire: "1" Remote, "0" Local.
inline char modeCharacter(ControlMode mode) { return mode == ControlMode::Remote ? '1' : '0'; }

inline const char *modeName(ControlMode mode) { return mode == ControlMode::Remote ? "Remote" : "Local"; }

} // namespace sim
