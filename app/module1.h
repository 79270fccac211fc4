#pragma once

#include <memory>

class ControllerWindow;

namespace Module1 {

// Start-up: creates the main window (which runs its load handler), shows it modeless and returns.
// The program then runs for as long as the window is open.
std::unique_ptr<ControllerWindow> Main();

} // namespace Module1
