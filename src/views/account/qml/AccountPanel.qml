import QtQuick
import Tarvex.Controls

// The rounded surface of the membership and login-clients panels. A featured panel carries a
// faint blue-purple-cyan wash. When the desktop asks for more contrast the panel is an opaque
// surface with a clear border instead.
Item {
    id: panel
    property bool featured: false
    property real padding: Design.spacingLarge
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: Design.radiusExtraLarge
        color: Design.opaque ? Design.stableSurface : Design.materialSurface
        border.width: 1
        border.color: Design.faded(Design.primaryText, Design.opaque ? 0.25 : 0.06)
    }

    Rectangle {
        visible: panel.featured && !Design.opaque
        anchors.fill: parent
        radius: Design.radiusExtraLarge
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Design.faded(Design.brandGradientStart, Design.dark ? 0.12 : 0.08)
            }
            GradientStop { position: 0.5; color: Design.faded(Design.brandGradientMiddle, 0.10) }
            GradientStop { position: 1; color: Design.faded(Design.brandGradientEnd, 0.12) }
        }
    }

    Column {
        id: column
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding
        spacing: Design.spacingMedium
    }
}
