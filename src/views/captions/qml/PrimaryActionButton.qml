import QtQuick
import Tarvex.Views.Captions

// The one main action of a screen: PrimaryActionButton { text: Lang.t("开始上课"); onClicked: … }
// A solid capsule, black on light surfaces and white on dark, always opaque.
CapsuleButton {
    id: button

    fillColor: !enabled ? (Design.opaque ? Design.stableSurface : Design.separator)
               : down ? Qt.tint(Design.primaryAction, pressTint)
               : hovered ? Qt.tint(Design.primaryAction, hoverTint)
               : Design.primaryAction
    labelColor: enabled ? Design.primaryActionText : Design.secondaryText
    // A disabled button keeps its outline where the desktop asks for more contrast.
    borderColor: Design.border
    borderWidth: !enabled && Design.opaque ? 1 : 0

    // Pressing moves the fill a little towards the label's colour.
    readonly property color pressTint: faded(Design.primaryActionText, 0.24)
    readonly property color hoverTint: faded(Design.primaryActionText, 0.12)
}
