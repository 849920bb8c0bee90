import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Captions

// Opens the first word of the latest caption from the keyboard (Ctrl+Shift+D).
Button {
    id: button
    // The surface's WordLookupController.
    property QtObject lookup

    enabled: lookup !== null && lookup.hasWords
    text: Lang.t("查词")
    font: Design.control
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: Lang.t("系统查词（⇧⌘D）")
    Accessible.name: text

    contentItem: Row {
        spacing: Design.spacingSmall + 2
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "character.book.closed"
            size: 16
            color: button.enabled ? Design.primaryText : Design.secondaryText
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.enabled ? Design.primaryText : Design.secondaryText
        }
    }

    // A bordered capsule in the palette's own colours, so the label reads in light and dark.
    leftPadding: Design.spacingMedium
    rightPadding: Design.spacingMedium
    topPadding: Design.spacingSmall + 2
    bottomPadding: Design.spacingSmall + 2
    background: Rectangle {
        implicitHeight: 30
        radius: height / 2
        color: button.down ? Design.separator : Design.stableSurface
        border.width: 1
        border.color: button.visualFocus ? Design.accent : Design.border
    }

    onClicked: lookup.keyboardOpen()

    // Only while the button itself can be seen and used: a hidden button (translation-only
    // captions, a screen covered by another) must not select a word nobody sees.
    Shortcut {
        sequence: "Ctrl+Shift+D"
        enabled: button.enabled && button.visible
        context: Qt.WindowShortcut
        onActivated: button.lookup.keyboardOpen()
    }
}
