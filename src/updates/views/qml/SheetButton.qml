import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions

// A push button of the update views: bordered in the palette's colours, or filled with the
// accent when it is the prominent answer.
Button {
    id: button
    property bool prominent: false
    // A prominent answer that is not available yet draws as a plain one, so its label stays
    // readable.
    readonly property bool filled: prominent && enabled

    font: Design.control
    Accessible.name: text
    leftPadding: Design.spacingLarge - 2
    rightPadding: Design.spacingLarge - 2
    topPadding: Design.spacingSmall + 2
    bottomPadding: Design.spacingSmall + 2

    contentItem: Text {
        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !button.enabled ? Design.secondaryText
                               : button.filled ? Design.primaryActionText : Design.primaryText
    }

    background: Rectangle {
        implicitHeight: 30
        implicitWidth: 72
        radius: 7
        color: button.filled ? (button.down ? Qt.darker(Design.primaryAction, 1.15)
                                            : Design.primaryAction)
                             : (button.down ? Design.separator : Design.readingSurface)
        border.width: button.filled && !button.visualFocus ? 0 : 1
        border.color: button.visualFocus ? Design.accent : Design.border
    }
}
