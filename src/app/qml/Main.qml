import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "TarvexMainWindow"
    width: 960
    height: 640
    visible: true
    title: "Tarvex"

    Label {
        anchors.centerIn: parent
        text: "Tarvex"
        font.pixelSize: 28
    }
}
