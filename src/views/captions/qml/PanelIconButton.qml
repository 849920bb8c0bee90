import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Captions

// A small borderless icon button of the caption panel's control row.
Button {
    id: button
    property string symbol
    // The help text; the accessible name is `text`.
    property string help

    implicitWidth: 22
    implicitHeight: 22
    padding: Design.spacingSmall
    focusPolicy: Qt.StrongFocus
    ToolTip.visible: hovered && help.length > 0
    ToolTip.delay: 600
    // Tarvex's own text: the panel gives each button a table text as its help.
    ToolTip.text: help
    Accessible.name: text
    Accessible.description: help

    contentItem: Icon {
        symbol: button.symbol
        size: 14
        color: button.enabled ? Design.primaryText : Design.secondaryText
        opacity: button.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: Design.radiusSmall
        color: button.down ? Design.separator
                           : button.visualFocus ? Design.faded(Design.accent, 0.2)
                                                : "transparent"
        border.width: button.visualFocus ? 1 : 0
        border.color: Design.accent
    }
}
