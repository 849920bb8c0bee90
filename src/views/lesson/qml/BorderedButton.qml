import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// A secondary action of the lesson screens: a text key with its symbol in a bordered capsule.
Button {
    id: button
    // The label's key (its Simplified Chinese wording).
    property string label
    property string symbol
    // The label's colour; the accent draws a plain link-like action.
    property color foreground: Design.primaryText
    property bool plain: false

    text: Lang.t(label)
    font: Design.control
    hoverEnabled: true
    Accessible.name: text
    opacity: enabled ? 1 : 0.45
    leftPadding: plain ? 0 : Design.spacingLarge
    rightPadding: plain ? 0 : Design.spacingLarge
    topPadding: Design.spacing
    bottomPadding: Design.spacing

    contentItem: Row {
        spacing: Design.spacingSmall + 2
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            symbol: button.symbol
            size: 16
            color: button.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.foreground
        }
    }

    // A plain button has no capsule to draw; its focus mark is its own.
    FocusRing {
        shown: button.plain && button.visualFocus
        radius: 6
    }

    background: Rectangle {
        visible: !button.plain
        implicitHeight: 36
        radius: Math.min(height / 2, 18)
        FocusRing {
            objectName: "focusRing"
            shown: button.visualFocus
            radius: parent.radius + 3
        }
        color: button.down ? Design.separator
                           : button.hovered ? Qt.tint(Design.stableSurface, Qt.rgba(
                                                          Design.primaryText.r,
                                                          Design.primaryText.g,
                                                          Design.primaryText.b, 0.05))
                                            : Design.stableSurface
        border.width: 1
        border.color: Design.border
    }
}
