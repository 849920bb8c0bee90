import QtQuick
import Tarvex.Views.Settings
import Tarvex.Views.Updates

// The settings destination, with the update section.
SettingsView {
    id: screen
    required property Main main

    model: main.settingsModel
    Component.onCompleted: {
        openAtLesson = main.settingsSection === "lesson"
        main.settingsSection = ""
    }
    updateSection: Component {
        UpdateSettingsSection { controller: screen.main.updates }
    }
}
