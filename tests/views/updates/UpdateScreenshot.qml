import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Updates

// The update sheet as the main window presents it, or the settings section as the settings
// screen holds it, for the screenshot test.
Window {
    id: window
    required property UpdateController controller
    required property bool settings

    width: 440 + 48
    height: (settings ? section.implicitHeight : sheet.implicitHeight) + 48
    color: Design.readingSurface
    title: "Tarvex updates"

    // The frame of the dialog the main window shows the sheet in.
    Rectangle {
        visible: !window.settings
        x: sheet.x
        y: sheet.y
        width: sheet.width
        height: sheet.height
        radius: Design.radiusLarge
        color: Design.stableSurface
        border.color: Design.border
    }

    UpdateSheet {
        id: sheet
        objectName: "sheet"
        visible: !window.settings
        x: 24
        y: 24
        controller: window.controller
        website: "https://tarvex.app"
    }

    UpdateSettingsSection {
        id: section
        objectName: "section"
        visible: window.settings
        x: 24
        y: 24
        width: 440
        controller: window.controller
    }
}
