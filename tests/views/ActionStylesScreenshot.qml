import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tarvex.Views.Captions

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

        PrimaryActionButton { objectName: "primary"; text: window.labels.start; symbol: "play.fill" }
        PrimaryActionButton { text: window.labels.start; symbol: "play.fill"; down: true }
        PrimaryActionButton { objectName: "primaryDisabled"; text: window.labels.start; symbol: "play.fill"; enabled: false }

        ClassroomActionButton { objectName: "classroom"; text: window.labels.pause; symbol: "pause.fill" }
        ClassroomActionButton { text: window.labels.pause; symbol: "pause.fill"; down: true }
        ClassroomActionButton { text: window.labels.pause; symbol: "pause.fill"; enabled: false }

        ClassroomActionButton { text: window.labels.end; symbol: "stop.fill"; tint: Design.dark ? "#ff453a" : "#ff3b30" }
        ClassroomActionButton { text: window.labels.end; symbol: "stop.fill"; tint: Design.dark ? "#ff453a" : "#ff3b30"; down: true }
        ClassroomActionButton { text: window.labels.end; tint: Design.dark ? "#ff453a" : "#ff3b30"; enabled: false }

        ClassroomActionButton { text: window.labels.resume; symbol: "arrow.clockwise"; tint: Design.live }
        ClassroomActionButton { text: window.labels.resume; tint: Design.live; down: true }
        TextField { placeholderText: window.labels.start; width: 160 }
    }
}
