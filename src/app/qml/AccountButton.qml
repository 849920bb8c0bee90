import QtQuick
import QtQuick.Controls
import Tarvex.App
import Tarvex.Controls

// The account button: who is signed in, the sign-in state and the allowance; it chooses the
// account screen.
AbstractButton {
    id: button
    required property MainWindowController controller
    readonly property bool selected: controller.destination === "account"

    implicitHeight: label.implicitHeight + 32
    padding: Design.spacingLarge
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: controller.accountAccessibleName
    ToolTip.visible: hovered
    ToolTip.delay: 800
    ToolTip.text: Lang.t("查看账户与额度")
    onClicked: controller.choose("account")

    background: Rectangle {
        radius: Design.radiusExtraLarge
        color: Design.opaque
               ? (button.selected ? Design.faded(Design.accent, 0.14)
                                  : Design.stableSurface)
               : (button.selected ? Design.faded(Design.accent, 0.12)
                                  : Design.faded(Design.materialSurface, 0.6))
        border.width: Design.opaque ? 1 : 0
        border.color: Design.faded(Design.primaryText, 0.15)
        FocusRing {
            objectName: "focusRing"
            shown: button.visualFocus
            radius: parent.radius + 3
        }
    }

    contentItem: Column {
        id: label
        spacing: Design.spacingLarge
        Row {
            width: parent.width
            spacing: Design.spacingMedium
            Rectangle {
                width: 44
                height: 44
                radius: height / 2
                color: Design.faded(Design.accent, 0.12)
                Accessible.ignored: true
                Text {
                    textFormat: Text.PlainText
                    objectName: "avatar"
                    anchors.centerIn: parent
                    text: button.controller.accountInitial
                    font.family: Design.body.family
                    font.pixelSize: 22
                    font.weight: Font.Medium
                    color: Design.accent
                }
            }
            Column {
                width: parent.width - 56
                anchors.verticalCenter: parent.verticalCenter
                spacing: Design.spacingSmall
                Text {
                    textFormat: Text.PlainText
                    objectName: "accountName"
                    width: parent.width
                    text: button.controller.accountName
                    font: Design.control
                    color: Design.primaryText
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "accountLabel"
                    width: parent.width
                    text: button.controller.accountLabel
                    font: Design.caption
                    color: Design.secondaryText
                    // A state such as "The account service is temporarily unavailable" is read
                    // whole, over as many lines as it needs.
                    wrapMode: Text.Wrap
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "accountAllowance"
            width: parent.width
            text: button.controller.accountAllowance
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
