import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// A pop-up picker in the colours of the current palette.
ComboBox {
    id: picker
    font: Design.control
    palette.button: Design.stableSurface
    palette.buttonText: Design.primaryText
    palette.text: Design.primaryText
    palette.window: Design.stableSurface
    palette.base: Design.stableSurface
    palette.light: Design.stableSurface
    palette.mid: Design.border
    palette.dark: Design.primaryText
    palette.highlight: Design.accent
    palette.highlightedText: Design.accentText
    // The chosen entry's text stops short of the arrow and is elided rather than cut mid-letter.
    leftPadding: Design.spacingMedium
    rightPadding: leftPadding + indicator.width + Design.spacing
    implicitWidth: Math.max(200, implicitContentWidth + leftPadding + rightPadding)

    contentItem: Text {
        textFormat: Text.PlainText
        text: picker.displayText
        font: picker.font
        color: picker.enabled ? Design.primaryText : Design.secondaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // The entries are the user's devices among others: their names are shown as plain text.
    delegate: MenuItem {
        id: entry
        required property var modelData
        required property int index
        width: ListView.view.width
        text: modelData
        font.family: picker.font.family
        font.pixelSize: picker.font.pixelSize
        font.weight: picker.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: picker.highlightedIndex === index
        hoverEnabled: picker.hoverEnabled
        contentItem: Text {
            textFormat: Text.PlainText
            text: entry.text
            font: entry.font
            color: entry.down || entry.highlighted ? entry.palette.highlightedText
                                                   : entry.palette.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    popup: DropDownList {
        control: picker
    }

    indicator: Icon {
        x: picker.width - width - picker.leftPadding
        y: (picker.height - height) / 2
        symbol: "chevron.down"
        size: 12
        color: Design.secondaryText
        Accessible.ignored: true
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        radius: Design.radiusMedium
        color: Design.stableSurface
        border.color: picker.visualFocus ? Design.accent : Design.border
        border.width: picker.visualFocus ? 2 : 1
    }
}
