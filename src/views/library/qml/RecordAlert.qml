import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// A question over the records screen: a title, a message, an optional text field and two
// answers. The buttons only report the answer; the screen's model decides when the question is
// gone, and the alert follows it. Closing it any other way (Escape, a click outside) dismisses.
ModalDialog {
    id: alert
    property string title
    property string message
    // With a label, a text field is shown under the message.
    property string fieldLabel
    property string fieldText
    property string cancelLabel: Lang.t("取消")
    property string confirmLabel
    property bool confirmEnabled: true
    property bool cancelEnabled: true
    // Why the answers are off, shown above them while they are.
    property string note
    property bool destructive: false
    signal fieldEdited(string text)
    signal cancelPressed()
    signal confirmed()
    signal dismissed()

    onOpened: if (field.visible) field.forceActiveFocus()
    onClosed: dismissed()

    contentItem: Column {
        spacing: Design.spacingLarge
        Text {
            textFormat: Text.PlainText
            objectName: "alertTitle"
            width: alert.availableWidth
            text: alert.title
            font: Design.dialogTitle
            color: Design.primaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
        }
        Text {
            textFormat: Text.PlainText
            objectName: "alertMessage"
            visible: alert.message !== ""
            width: alert.availableWidth
            text: alert.message
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            visible: alert.fieldLabel !== ""
            width: alert.availableWidth
            text: alert.fieldLabel
            font: Design.caption
            color: Design.secondaryText
        }
        TextField {
            id: field
            objectName: "alertField"
            visible: alert.fieldLabel !== ""
            width: alert.availableWidth
            // Tarvex's own text: the records screen names the field with a table text.
            placeholderText: alert.fieldLabel
            Accessible.name: alert.fieldLabel
            text: alert.fieldText
            font: Design.body
            selectByMouse: true
            onTextEdited: alert.fieldEdited(text)
            onAccepted: if (alert.confirmEnabled) alert.confirmed()
        }
        Text {
            objectName: "alertNote"
            visible: alert.note !== ""
            width: alert.availableWidth
            text: alert.note
            textFormat: Text.PlainText
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Design.spacingMedium
            ActionButton {
                objectName: "alertCancel"
                text: alert.cancelLabel
                tint: Design.secondaryText
                enabled: alert.cancelEnabled
                onClicked: {
                    alert.cancelPressed()
                    alert.dismissed()
                }
            }
            ActionButton {
                objectName: "alertConfirm"
                text: alert.confirmLabel
                role: alert.destructive ? ActionButton.Destructive : ActionButton.Secondary
                enabled: alert.confirmEnabled
                onClicked: alert.confirmed()
            }
        }
    }
}
