import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Settings
import Tarvex.Views.Updates

// The settings screen in a window, with the update section the application gives it, for the
// screenshot test.
Window {
    id: window
    required property SettingsViewModel model
    required property UpdateController updates
    property alias screen: screen

    width: 1100
    height: 1000
    color: Design.readingSurface
    title: "Tarvex settings"

    SettingsView {
        id: screen
        objectName: "settingsView"
        anchors.fill: parent
        model: window.model
        updateSection: Component {
            UpdateSettingsSection {
                controller: window.updates
            }
        }
    }
}
