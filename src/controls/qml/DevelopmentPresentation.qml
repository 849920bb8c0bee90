import QtQuick
import QtQuick.Window
import Tarvex.Controls

// Put one inside a window's root content: DevelopmentPresentation {}
// `Design` already draws in the appearance chosen in the settings ("system" follows the
// desktop); this gives the hosting window's palette the same colours, so that the standard
// controls in it (fields, menus, scroll bars, an ApplicationWindow's background) match the
// screens' own drawing in light and dark. It has no size, draws nothing and takes no events.
Item {
    id: presentation
    // Any window: the caption panel is a window type of its own.
    readonly property var host: Window.window

    width: 0
    height: 0
    visible: false
    enabled: false

    function apply() {
        if (!host)
            return
        const palette = host.palette
        const mid = Qt.tint(Design.stableSurface, Design.faded(Design.primaryText, 0.2))
        palette.window = Design.stableSurface
        palette.windowText = Design.primaryText
        palette.base = Design.readingSurface
        palette.alternateBase = Design.stableSurface
        palette.text = Design.primaryText
        palette.placeholderText = Design.secondaryText
        palette.button = Design.stableSurface
        palette.buttonText = Design.primaryText
        palette.brightText = Design.readingSurface
        palette.highlight = Design.accent
        palette.highlightedText = Design.accentText
        palette.link = Design.accent
        palette.linkVisited = Design.accent
        palette.toolTipBase = Design.stableSurface
        palette.toolTipText = Design.primaryText
        palette.light = Design.readingSurface
        palette.midlight = Design.stableSurface
        palette.mid = mid
        palette.dark = Design.secondaryText
        palette.shadow = Design.shadow
        palette.disabled.windowText = Design.secondaryText
        palette.disabled.text = Design.secondaryText
        palette.disabled.buttonText = Design.secondaryText
    }

    onHostChanged: apply()
    Component.onCompleted: apply()
    Connections {
        target: Design
        function onPaletteChanged() {
            presentation.apply()
        }
    }
}
