import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Settings

// One choice group on its own, storing what it is told in `value`, for the keyboard test.
Window {
    id: window
    property var value: "b"
    property alias group: group

    width: 400
    height: 80
    color: Design.readingSurface

    SettingsChoiceGroup {
        id: group
        objectName: "group"
        x: 20
        y: 20
        width: 360
        choices: ["a", "b", "c"]
        titles: ["Alpha", "Beta", "Gamma"]
        label: "Letters"
        selection: window.value
        onChosen: value => window.value = value
    }
}
