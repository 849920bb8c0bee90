import QtQuick
import QtQuick.Window
import Tarvex.Views.Captions

// An icon of the application's set, by symbol name, drawn in one colour.
Image {
    id: icon
    property string symbol
    property color color: Design.primaryText
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio),
                        Math.ceil(size * Screen.devicePixelRatio))
    source: symbol.length > 0
            ? "image://tarvexicon/" + symbol + "/" + encodeURIComponent(color.toString())
            : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
