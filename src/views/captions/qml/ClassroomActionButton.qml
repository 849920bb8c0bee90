import QtQuick
import Tarvex.Views.Captions

// Every other action of a screen, in a colour of the caller's:
// ClassroomActionButton { text: Lang.t("暂停"); symbol: "pause.fill"; tint: Design.accent }
// A capsule filled lightly with the tint and outlined in it; the text stays in the primary text
// colour so that any tint reads, and the icon takes the tint. Where the desktop asks for more
// contrast the fill is opaque and the outline solid.
CapsuleButton {
    id: button
    property color tint: Design.accent

    // How strongly the tint shows in the fill, by state.
    readonly property real fillStrength: down ? 0.30 : hovered ? 0.22 : 0.15

    fillColor: !enabled ? (Design.opaque ? Design.stableSurface : Design.separator)
               : Design.opaque ? Qt.tint(Design.stableSurface, faded(tint, fillStrength))
               : faded(tint, fillStrength)
    labelColor: enabled ? Design.primaryText : Design.secondaryText
    iconColor: enabled ? tint : Design.secondaryText
    borderColor: !enabled ? Design.border : Design.opaque ? tint : faded(tint, 0.45)
    borderWidth: 1
}
