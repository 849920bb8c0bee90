import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// A link of the update views that opens a web page in the browser. When the desktop cannot
// open it, the link says so under itself instead of doing nothing.
AbstractButton {
    id: link
    property url url
    // The desktop refused the last attempt to open the page.
    property bool refused: false

    font: Design.body
    Accessible.role: Accessible.Link
    Accessible.name: text
    padding: 0

    contentItem: Column {
        spacing: 2
        Text {
            width: Math.min(implicitWidth, link.availableWidth)
            text: link.text
            font.family: link.font.family
            font.pixelSize: link.font.pixelSize
            font.underline: link.hovered || link.visualFocus
            color: Design.accent
            elide: Text.ElideRight
        }
        Text {
            objectName: "linkRefusedNotice"
            visible: link.refused
            width: Math.min(implicitWidth, link.availableWidth)
            text: Lang.t("无法打开默认浏览器，请重试。")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    onClicked: refused = !Qt.openUrlExternally(url)
}
