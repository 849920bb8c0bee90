import QtQuick
import Tarvex.Controls

// A thin line across the width it is given.
Rectangle {
    implicitHeight: 1
    height: 1
    color: Design.separator
    Accessible.ignored: true
}
