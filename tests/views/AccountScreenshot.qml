import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Account

// The account screen in a window of the main window's size, for the screenshot test.
Window {
    id: window
    required property AccountViewModel model
    property alias screen: screen

    width: 860
    height: 720
    color: Design.readingSurface
    title: "Tarvex account"

    AccountView {
        id: screen
        objectName: "accountView"
        anchors.fill: parent
        model: window.model
    }
}
