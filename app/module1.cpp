/*
 * Creates and shows the main window, then hands its ownership to the caller.
 */
#include "app/module1.h"

#include "app/controllerwindow.h"

namespace Module1 {

std::unique_ptr<ControllerWindow> Main()
{
    auto window = std::make_unique<ControllerWindow>();
    window->show();
    return window;
}

} // namespace Module1
