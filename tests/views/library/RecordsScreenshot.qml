import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Library

// The records screen in a window of the main window's size, for the screenshot test.
Window {
    id: window
    required property RecordsViewModel model
    property alias screen: screen
    property int startRequests: 0

    width: 1040
    height: 720
    color: Design.readingSurface
    title: "Tarvex records"

    DevelopmentPresentation {}

    RecordsView {
        id: screen
        objectName: "recordsView"
        anchors.fill: parent
        model: window.model
        onStartLessonRequested: window.startRequests += 1
    }
}
