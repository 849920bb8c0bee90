import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// One active login client: its kind's icon, its title with the badge of this computer's own
// client, when it signed in, and the sign-out button when the service allows it.
Item {
    id: row
    // A client map of AccountViewModel.clients.
    required property var client
    property bool busy: false
    signal revokeRequested(string id)

    implicitHeight: Math.max(iconBox.height, texts.implicitHeight) + 12

    Rectangle {
        id: iconBox
        y: 6
        width: 44
        height: 44
        radius: Design.radiusLarge
        color: Design.faded(Design.accent, 0.08)
        Icon {
            anchors.centerIn: parent
            symbol: row.client.symbol
            size: 20
            color: Design.accent
        }
    }

    Column {
        id: texts
        x: iconBox.width + 12
        y: 6
        width: row.width - x - (revoke.visible ? revoke.width + 8 : 0)
        spacing: Design.spacing

        Grid {
            id: titleLine
            readonly property bool fits: title.implicitWidth + 8 + badge.implicitWidth <= texts.width
            columns: fits || !badge.visible ? 2 : 1
            spacing: fits ? 8 : 4
            verticalItemAlignment: Grid.AlignVCenter

            TextEdit {
                id: title
                textFormat: TextEdit.PlainText
                width: Math.min(implicitWidth, texts.width)
                text: row.client.title
                font: Design.control
                color: Design.primaryText
                readOnly: true
                selectByMouse: true
                selectionColor: Design.textSelection
                wrapMode: TextEdit.Wrap
            }
            Rectangle {
                id: badge
                objectName: "currentClientBadge"
                visible: row.client.isCurrent
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 6
                width: implicitWidth
                height: implicitHeight
                radius: height / 2
                color: Design.faded(Design.accent, 0.08)
                Text {
                    id: badgeText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: Lang.t("当前客户端")
                    font: Design.caption
                    color: Design.accent
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            visible: row.client.admitted !== ""
            width: texts.width
            text: row.client.admitted
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }

    ActionButton {
        id: revoke
        objectName: "revokeButton"
        size: ActionButton.Large
        visible: row.client.canRevoke
        enabled: !row.busy
        anchors.right: parent.right
        y: 6
        text: Lang.t("退出")
        symbol: "rectangle.portrait.and.arrow.right"
        Accessible.name: row.client.revokeName
        onClicked: row.revokeRequested(row.client.id)
    }
}
