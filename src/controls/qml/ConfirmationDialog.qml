import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// A modal question over the screen with a cancelling and a destructive answer. Closing it in any
// way (Escape, a click outside, either button) dismisses it; only the destructive button confirms.
// The answers' labels are texts as shown; their symbols are names of the icon set, empty for none.
ModalDialog {
    id: dialog
    property string title
    property string message
    property string confirmLabel
    // The confirming answer's symbol: what the answer does, such as signing out or ending.
    property string confirmSymbol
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
                size: ActionButton.Large
                text: dialog.cancelLabel
                symbol: dialog.cancelSymbol
                onClicked: dialog.close()
            }
            ActionButton {
                objectName: "dialogConfirm"
                role: ActionButton.Destructive
                size: ActionButton.Large
                text: dialog.confirmLabel
                symbol: dialog.confirmSymbol
                onClicked: {
                    dialog.answered = true
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
