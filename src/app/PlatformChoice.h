#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

#include <optional>

namespace tarvex {

// Which Qt platform the application runs on. A Wayland session cannot keep an ordinary window
// above the others, place it, or raise another application's window on request; through XWayland
// the floating caption panel stays on top and the main window can be brought forward. So on
// Wayland with XWayland available (DISPLAY set) the application runs on xcb, unless the user
// chose a platform with QT_QPA_PLATFORM. Without XWayland it runs natively, with those limits.
class PlatformChoice
{
public:
    // The platform to force for `environment`, or none to leave Qt's own choice.
    static std::optional<QByteArray> forcedPlatform(const QProcessEnvironment &environment);

    // Applies forcedPlatform to this process; call before the application object is made.
    static void apply();
};

} // namespace tarvex
