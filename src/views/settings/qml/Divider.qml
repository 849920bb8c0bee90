import QtQuick
import Tarvex.Views.Captions

// A thin line across the width it is given.
Rectangle {
    implicitHeight: 1
    height: 1
    color: Design.separator
    Accessible.ignored: true
}
