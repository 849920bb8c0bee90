#pragma once

#include "app/AppState.h"
#include "app/MainWindowController.h"
#include "app/QuitCoordinator.h"
#include "app/TarvexAppDelegate.h"
#include "support/async/SystemClock.h"

namespace tarvex::test {

// The roads out of a root as the application makes them, for a process of its own: the
// delegate, the quit coordinator following termination signals and the end of the desktop
// session, both on the system clock, and the main window's controller. Made after the root, and
// so ended before it, as in the application.
struct ApplicationQuitRoad
{
    SystemClock clock;
    TarvexAppDelegate delegate{clock};
    QuitCoordinator coordinator{delegate, clock};
    MainWindowController window;

    explicit ApplicationQuitRoad(AppState &state) : window(state)
    {
        delegate.setState(&state);
        coordinator.watchTerminationSignals();
        coordinator.watchSessionEnd();
    }
};

} // namespace tarvex::test
