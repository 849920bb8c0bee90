import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// A modal question over the screen with a cancelling and a destructive answer. Closing it in any
// way (Escape, a click outside, either button) dismisses it; only the destructive button confirms.
// The answers' labels are texts as shown.
ModalDialog {
    id: dialog
    property string title
    property string message
    property string confirmLabel
    // The cancelling answer's label and symbol.
    property string cancelLabel: Lang.t("取消")
    property string cancelSymbol: "xmark"
    signal confirmed()
    signal dismissed()

    property bool answered: false

    onOpened: answered = false
    onClosed: {
        if (!answered)
            dismissed()
    }

    contentItem: Column {
        spacing: Design.spacingLarge
        Text {
            textFormat: Text.PlainText
            width: dialog.availableWidth
            text: dialog.title
            font: Design.dialogTitle
            color: Design.primaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            visible: dialog.message !== ""
            width: dialog.availableWidth
            text: dialog.message
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        ActionRow {
            anchors.horizontalCenter: parent.horizontalCenter
            available: dialog.availableWidth
            centred: true
            ActionButton {
                objectName: "dialogCancel"
                size: "large"
                text: dialog.cancelLabel
                symbol: dialog.cancelSymbol
                onClicked: dialog.close()
            }
            ActionButton {
                objectName: "dialogConfirm"
                role: "destructive"
                size: "large"
                text: dialog.confirmLabel
                symbol: "rectangle.portrait.and.arrow.right"
                onClicked: {
                    dialog.answered = true
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
