import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Lesson

// The audio-source picker on a header-like strip, with room below for its menu, for the
// screenshot test. `picked` holds the requests the picker reported.
Window {
    id: window
    required property QtObject audio
    property var current
    property var failure
    property bool changing: false
    property bool enabled: true
    property var picked: []

    width: 420
    height: 300
    color: Design.readingSurface
    title: "Tarvex audio source"

    ClassroomAudioSourcePicker {
        objectName: "picker"
        x: 24
        y: 24
        audio: window.audio
        current: window.current
        failure: window.failure
        changing: window.changing
        enabled: window.enabled
        onSelected: request => window.picked = window.picked.concat([request])
    }
}
