import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// A link-style button of the input test.
AbstractButton {
    id: link
    font: Design.caption
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Text {
        text: link.text
        font.family: link.font.family
        font.pixelSize: link.font.pixelSize
        color: link.enabled ? Design.accent : Design.secondaryText
        font.underline: link.enabled && (link.hovered || link.visualFocus)
    }

    HoverHandler {
        enabled: link.enabled
        cursorShape: Qt.PointingHandCursor
    }
}
