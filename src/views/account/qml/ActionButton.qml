import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// An action of the account screen: a text key with its symbol. A primary action is filled in
// the palette's primary action colours, a secondary one is a bordered capsule. The label wraps
// instead of being cut off when the button is given less than its natural width.
Button {
    id: button
    // The label's key (its Simplified Chinese wording).
    property string label
    property string symbol
    property bool primary: false
    // A primary action that cannot be undone, drawn in red.
    property bool destructive: false

    readonly property bool filled: primary || destructive
    readonly property color fill: destructive ? (Design.dark ? "#FF453A" : "#D70015")
                                              : Design.primaryAction
    readonly property color foreground: destructive ? "#FFFFFF"
                                                    : primary ? Design.primaryActionText
                                                              : Design.primaryText

    text: Lang.t(label)
    font: Design.control
    Accessible.name: text
    opacity: enabled ? 1 : 0.45

    leftPadding: Design.spacingLarge
    rightPadding: Design.spacingLarge
    topPadding: Design.spacing
    bottomPadding: Design.spacing

    contentItem: Item {
        implicitWidth: icon.width + Design.spacing + caption.implicitWidth
        implicitHeight: Math.max(button.primary ? 28 : 22, icon.height, caption.implicitHeight)
        Icon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            symbol: button.symbol
            size: 16
            color: button.foreground
        }
        Text {
            id: caption
            anchors.verticalCenter: parent.verticalCenter
            x: icon.width + Design.spacing
            width: Math.min(implicitWidth, parent.width - x)
            text: button.text
            font: button.font
            color: button.foreground
            wrapMode: Text.Wrap
        }
    }

    background: Rectangle {
        implicitHeight: 36
        radius: Math.min(height / 2, 18)
        color: button.filled ? (button.down ? Qt.darker(button.fill, 1.3) : button.fill)
                             : (button.down ? Design.separator : Design.stableSurface)
        border.width: button.filled ? 0 : 1
        border.color: Design.border
        FocusRing {
            objectName: "focusRing"
            shown: button.visualFocus
            radius: parent.radius + 3
        }
    }
}
