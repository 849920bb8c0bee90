import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Lesson

// The classroom screen in a window of the main window's size, for the screenshot test.
Window {
    id: window
    required property ClassroomViewModel model
    property alias screen: screen

    width: 900
    height: 760
    color: Design.readingSurface
    title: "Tarvex classroom"

    ClassroomView {
        id: screen
        objectName: "classroomView"
        anchors.fill: parent
        model: window.model
    }
}
