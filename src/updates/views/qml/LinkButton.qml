import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// A link of the update views that opens a web page in the browser.
AbstractButton {
    id: link
    property url url

    font: Design.body
    Accessible.role: Accessible.Link
    Accessible.name: text
    padding: 0

    contentItem: Text {
        text: link.text
        font.family: link.font.family
        font.pixelSize: link.font.pixelSize
        font.underline: link.hovered || link.visualFocus
        color: Design.accent
        elide: Text.ElideRight
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    onClicked: Qt.openUrlExternally(url)
}
