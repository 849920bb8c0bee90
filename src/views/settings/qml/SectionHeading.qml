import QtQuick
import Tarvex.Controls

// A section's heading: its symbol and its title (a key of the string tables).
Row {
    id: heading
    property string title
    property string symbol

    spacing: Design.spacing
    Accessible.role: Accessible.Heading
    Accessible.name: label.text

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        symbol: heading.symbol
        size: 18
        color: Design.primaryText
        Accessible.ignored: true
    }
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: Lang.t(heading.title)
        font: Design.sectionTitle
        color: Design.primaryText
    }
}
