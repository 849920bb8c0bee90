import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    // In a row layout the notice takes the room the row has and wraps in it.
    Layout.fillWidth: refused

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight + (notice.visible ? 2 + notice.implicitHeight : 0)
        Text {
            id: label
            width: Math.min(implicitWidth, parent.width)
            text: link.text
            font.family: link.font.family
            font.pixelSize: link.font.pixelSize
            font.underline: link.hovered || link.visualFocus
            color: Design.accent
            elide: Text.ElideRight
        }
        Text {
            id: notice
            objectName: "linkRefusedNotice"
            visible: link.refused
            y: label.height + 2
            width: parent.width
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
