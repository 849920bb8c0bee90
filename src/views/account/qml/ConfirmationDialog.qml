import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// A modal question over the screen with a cancelling and a destructive answer. Closing it in any
// way (Escape, a click outside, either button) dismisses it; only the destructive button confirms.
Popup {
    id: dialog
    property string title
    property string message
    property string confirmLabel
    // The cancelling answer's key and symbol.
    property string cancelLabel: "取消"
    property string cancelSymbol: "xmark"
    signal confirmed()
    signal dismissed()

    property bool answered: false

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, parent ? parent.width - 48 : 420)
    padding: 24

    onOpened: answered = false
    onClosed: {
        if (!answered)
            dismissed()
    }

    background: Rectangle {
        radius: 14
        color: Design.stableSurface
        border.width: 1
        border.color: Design.border
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    contentItem: Column {
        spacing: 16
        Text {
            width: dialog.availableWidth
            text: dialog.title
            font.family: Design.body.family
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Design.primaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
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
                label: dialog.cancelLabel
                symbol: dialog.cancelSymbol
                onClicked: dialog.close()
            }
            ActionButton {
                objectName: "dialogConfirm"
                label: dialog.confirmLabel
                symbol: "rectangle.portrait.and.arrow.right"
                destructive: true
                onClicked: {
                    dialog.answered = true
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
