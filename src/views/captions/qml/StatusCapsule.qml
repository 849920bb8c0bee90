import QtQuick
import Tarvex.Controls
import Tarvex.Views.Captions

// The lesson's phase as a small capsule: a dot, green only while the lesson is live, and the
// phase's title. Opaque with a border when the desktop asks for more contrast.
Item {
    id: capsule
    // The phase's title key (its Simplified Chinese wording).
    property string phaseTitle
    property bool live: false

    readonly property string title: Lang.t(phaseTitle)

    implicitWidth: row.implicitWidth + 2 * Design.spacingLarge
    implicitHeight: row.implicitHeight + 2 * Design.spacing
    Accessible.role: Accessible.StaticText
    Accessible.name: Lang.t("课堂状态：%@", [title])

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Design.opaque ? Design.stableSurface : Design.materialSurface
        opacity: Design.opaque ? 1 : 0.85
        border.width: Design.opaque ? 1 : 0
        border.color: Design.border
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Design.spacing
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "circle.fill"
            size: 7
            color: capsule.live ? Design.live : Design.idle
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: capsule.title
            font: Design.caption
            color: Design.secondaryText
        }
    }
}
