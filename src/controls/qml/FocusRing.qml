import QtQuick
import Tarvex.Controls

// The keyboard-focus mark of a control: an accent ring a little outside the shape it is placed
// in (fill its parent, the control's background), so that it shows on any fill, a selected
// row's accent included. FocusRing { shown: control.visualFocus; radius: parent.radius + 3 }
Rectangle {
    property bool shown: false
    anchors.fill: parent
    anchors.margins: -3
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: Design.accent
    Accessible.ignored: true
}
