import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// The frame of every modal dialog: a rounded box in the stable surface, centred over the window
// and over a scrim that dims the rest. Closing it with Escape or a click beside it is the default;
// a dialog that must be answered narrows `closePolicy`. The dialog's own content goes inside.
Popup {
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, parent ? parent.width - 2 * Design.spacingExtraLarge : 420)
    padding: Design.spacingExtraLarge

    background: Rectangle {
        radius: Design.radiusLarge
        color: Design.stableSurface
        border.width: 1
        border.color: Design.border
    }
    Overlay.modal: Rectangle { color: Design.scrim }
}
