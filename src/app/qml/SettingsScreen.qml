import QtQuick
import Tarvex.Views.Settings
import Tarvex.Views.Updates

// The settings destination, with the update section.
SettingsView {
    id: screen
    required property var main

    model: main.settingsModel
    updateSection: Component {
        UpdateSettingsSection { controller: screen.main.updates }
    }
}
