#pragma once

class QWindow;

namespace tarvex {

// Whether the desktop composes windows, so that a window's translucent pixels show what lies
// behind it. On X11 that is so while a compositing manager owns the screen's _NET_WM_CM_S<n>
// selection; without one a translucent pixel is drawn black. Every other window system composes.
class DesktopCompositing
{
public:
    // Asked of the X server each time: a compositing manager may start or stop at any moment.
    // `window` names the screen; with none the first one is asked about.
    static bool active(const QWindow *window);
};

} // namespace tarvex
