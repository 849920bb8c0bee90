import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tarvex.Controls

// Both button styles in every state, for the screenshot test: each row one style, its columns
// enabled, pressed and disabled. The labels are the fixture's, in the language under test.
Window {
    id: window
    required property var labels

    width: 560
    height: 250
    color: Design.stableSurface
    title: "Tarvex action styles"

    DevelopmentPresentation {}

    Grid {
        x: 24
        y: 24
        columns: 3
        columnSpacing: Design.spacingLarge
        rowSpacing: Design.spacingLarge

        ActionButton { role: ActionButton.Primary; objectName: "primary"; text: window.labels.start; symbol: "play.fill" }
        ActionButton { role: ActionButton.Primary; text: window.labels.start; symbol: "play.fill"; down: true }
        ActionButton { role: ActionButton.Primary; objectName: "primaryDisabled"; text: window.labels.start; symbol: "play.fill"; enabled: false }

        ActionButton { objectName: "classroom"; text: window.labels.pause; symbol: "pause.fill" }
        ActionButton { text: window.labels.pause; symbol: "pause.fill"; down: true }
        ActionButton { text: window.labels.pause; symbol: "pause.fill"; enabled: false }

        ActionButton { text: window.labels.end; symbol: "stop.fill"; tint: Design.dark ? "#ff453a" : "#ff3b30" }
        ActionButton { text: window.labels.end; symbol: "stop.fill"; tint: Design.dark ? "#ff453a" : "#ff3b30"; down: true }
        ActionButton { text: window.labels.end; tint: Design.dark ? "#ff453a" : "#ff3b30"; enabled: false }

        ActionButton { text: window.labels.resume; symbol: "arrow.clockwise"; tint: Design.live }
        ActionButton { text: window.labels.resume; tint: Design.live; down: true }
        TextField { placeholderText: window.labels.start; width: 160 }
    }
}
