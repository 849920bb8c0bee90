import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Captions

// The caption rows of a lesson as a reader sees them, for the screenshot test.
Window {
    id: window
    required property QtObject lookup
    required property var captions

    // A fixed size: a window that resized after a look-up opened would end it.
    width: 620
    height: 290
    color: Design.readingSurface
    title: "Tarvex captions"

    Column {
        id: column
        x: 24
        y: 24
        width: window.width - 48
        spacing: Design.spacingLarge

        Row {
            spacing: Design.spacing
            StatusCapsule {
                objectName: "liveCapsule"
                phaseTitle: "正在上课"
                live: true
            }
            StatusCapsule {
                phaseTitle: "已暂停"
            }
        }

        Repeater {
            model: window.captions
            delegate: LookupText {
                required property var modelData
                objectName: "row-" + modelData.id
                width: column.width
                lookup: window.lookup
                segmentID: modelData.id
                source: modelData.source
                sourceConfirmed: modelData.confirmed
                confirmedPrefixLength: modelData.prefix
                sourceFontSize: 22
            }
        }

        LookupKeyboardButton {
            objectName: "lookUpButton"
            lookup: window.lookup
        }
    }
}
