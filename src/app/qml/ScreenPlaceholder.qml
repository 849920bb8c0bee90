import QtQuick
import Tarvex.Views.Captions

// A screen that this build does not have yet: its title on the reading surface.
Item {
    id: placeholder
    property string title

    Rectangle {
        anchors.fill: parent
        color: Design.readingSurface
    }
    Text {
        objectName: "pageTitle"
        x: 48
        y: 24
        width: parent.width - 96
        text: placeholder.title
        font: Design.pageTitle
        color: Design.primaryText
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }
}
