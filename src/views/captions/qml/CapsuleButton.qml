import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// What both action styles share: a Button drawn as a capsule with an optional icon from the
// application's set before its text. The styles only choose the colours.
Button {
    id: button
    // A symbol name of the icon set; empty for a text-only button.
    property string symbol
    // The colours the style chooses for the current state.
    property color fillColor
    property color labelColor
    property color iconColor: labelColor
    property color borderColor: "transparent"
    property real borderWidth: 0

    font: Design.control
    leftPadding: Design.spacingLarge
    rightPadding: Design.spacingLarge
    topPadding: Design.spacingSmall + 3
    bottomPadding: Design.spacingSmall + 3
    hoverEnabled: true
    Accessible.name: text

    // `colour` at opacity `alpha`.
    function faded(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    contentItem: Row {
        spacing: Design.spacingSmall + 2
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            symbol: button.symbol
            size: 16
            color: button.iconColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.labelColor
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 32
        radius: height / 2
        color: button.fillColor
        border.width: button.borderWidth
        border.color: button.borderColor
        // The keyboard focus shows as an accent ring around the capsule, apart from its fill.
        FocusRing {
            objectName: "focusRing"
            shown: button.visualFocus
            radius: parent.radius + 3
        }
    }
}
