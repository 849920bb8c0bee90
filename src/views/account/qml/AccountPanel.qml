import QtQuick
import Tarvex.Views.Captions

// The rounded surface of the membership and login-clients panels. A featured panel carries a
// faint blue-purple-cyan wash. When the desktop asks for more contrast the panel is an opaque
// surface with a clear border instead.
Item {
    id: panel
    property bool featured: false
    property real padding: 20
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Design.opaque ? Design.stableSurface : Design.materialSurface
        border.width: 1
        border.color: Qt.rgba(Design.primaryText.r, Design.primaryText.g, Design.primaryText.b,
                              Design.opaque ? 0.25 : 0.06)
    }

    Rectangle {
        visible: panel.featured && !Design.opaque
        anchors.fill: parent
        radius: 20
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(0, 0.48, 1, Design.dark ? 0.12 : 0.08) }
            GradientStop { position: 0.5; color: Qt.rgba(0.69, 0.32, 0.87, 0.10) }
            GradientStop { position: 1; color: Qt.rgba(0.2, 0.78, 0.9, 0.12) }
        }
    }

    Column {
        id: column
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding
        spacing: 12
    }
}
