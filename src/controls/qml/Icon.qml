import QtQuick
import Tarvex.Controls

// An icon of the application's set, by symbol name, drawn in one colour.
IconItem {
    property real size: 16
    color: Design.primaryText
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
}
