import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls

// The one button of every screen:
//   ActionButton { role: ActionButton.Primary; text: Lang.t("开始上课") }
// `text` is the label as shown (already translated); `symbol` an icon of the set before it.
// `role` says what the action is (one of the enum Role):
//   Primary      the one main action of a screen: solid, black on light surfaces, white on dark
//   Secondary    any other action: at the regular size a capsule tinted lightly with `tint` (the
//                accent when none is given), larger a bordered capsule in the surface colour, at
//                the small size a bordered rounded box
//   Destructive  an action that cannot be undone: tinted in the destructive colour at the regular
//                size, solid in it when large
//   Plain        a borderless action in `tint` (the text colour when none is given)
//   Link         a text link in the accent colour, underlined under the pointer, ringed while it
//                holds the keyboard focus; with a `url` it opens that page and says under itself
//                when the desktop cannot
// `size` (one of the enum Size) chooses the metrics: Small (30 high, the update views), Regular (a
// 32 capsule), Medium (a 36 capsule) and Large (a 36 capsule at least, taller for a solid one,
// whose label wraps instead of being cut off when the button is given less than its natural
// width). A small link is set in the caption font, a regular one in the body font.
// Where the desktop asks for more contrast the fills are opaque and the outlines solid.
Button {
    id: button
    enum Role { Primary, Secondary, Destructive, Plain, Link }
    enum Size { Small, Regular, Medium, Large }
    property int role: ActionButton.Secondary
    property int size: ActionButton.Regular
    // A symbol name of the icon set; empty for a text-only button.
    property string symbol
    // The colour of a tinted or plain button; unset (transparent) takes the role's own.
    property color tint: "transparent"
    // The page a link opens.
    property url url
    // The desktop refused the last attempt to open `url`.
    property bool refused: false
    // Help shown under the pointer, also while the button is disabled (to say why).
    property string help

    readonly property bool link: role === ActionButton.Link
    readonly property bool plain: role === ActionButton.Plain
    readonly property bool solid: role === ActionButton.Primary
                                  || (role === ActionButton.Destructive
                                      && size === ActionButton.Large)
    // The colour a tinted capsule takes.
    readonly property color tintColour: role === ActionButton.Destructive ? Design.destructive
                                        : tint.a > 0 ? tint : Design.accent

    // The colours of the current state, for the background and the label.
    readonly property color fillColor: {
        if (link || plain)
            return "transparent"
        switch (size) {
        case ActionButton.Small:
            return solidFilled ? (down ? Qt.darker(Design.primaryAction, 1.15) : Design.primaryAction)
                               : (down ? Design.separator : Design.readingSurface)
        case ActionButton.Medium:
            return down ? Design.separator
                        : hovered ? Qt.tint(Design.stableSurface, Design.faded(Design.primaryText, 0.05))
                                  : Design.stableSurface
        case ActionButton.Large: {
            if (!solid)
                return down ? Design.separator : Design.stableSurface
            const fill = role === ActionButton.Destructive ? Design.destructive : Design.primaryAction
            return down ? Qt.darker(fill, 1.3) : fill
        }
        }
        if (!enabled)
            return Design.opaque ? Design.stableSurface : Design.separator
        if (role === ActionButton.Primary) {
            // Pressing moves the fill a little towards the label's colour.
            return down ? Qt.tint(Design.primaryAction, Design.faded(Design.primaryActionText, 0.24))
                 : hovered ? Qt.tint(Design.primaryAction, Design.faded(Design.primaryActionText, 0.12))
                 : Design.primaryAction
        }
        // How strongly the tint shows in the fill, by state.
        const strength = down ? 0.30 : hovered ? 0.22 : 0.15
        return Design.opaque ? Qt.tint(Design.stableSurface, Design.faded(tintColour, strength))
                             : Design.faded(tintColour, strength)
    }
    readonly property color labelColor: {
        if (link)
            return enabled ? Design.accent : Design.secondaryText
        if (plain)
            return tint.a > 0 ? tint : Design.primaryText
        switch (size) {
        case ActionButton.Small:
            return !enabled ? Design.secondaryText
                            : solidFilled ? Design.primaryActionText : Design.primaryText
        case ActionButton.Medium:
            return Design.primaryText
        case ActionButton.Large:
            return role === ActionButton.Destructive ? Design.accentText
                   : solid ? Design.primaryActionText : Design.primaryText
        }
        if (!enabled)
            return Design.secondaryText
        return role === ActionButton.Primary ? Design.primaryActionText : Design.primaryText
    }
    // The symbol takes the tint of a tinted capsule and the label's colour elsewhere.
    readonly property color iconColor: size !== ActionButton.Regular || role === ActionButton.Primary ? labelColor
                                       : enabled ? tintColour : Design.secondaryText
    readonly property color borderColor: {
        if (size === ActionButton.Small)
            return visualFocus ? Design.accent : Design.border
        if (size !== ActionButton.Regular || role === ActionButton.Primary || !enabled)
            return Design.border
        return Design.opaque ? tintColour : Design.faded(tintColour, 0.45)
    }
    readonly property real borderWidth: {
        if (link || plain)
            return 0
        switch (size) {
        case ActionButton.Small:
            return solidFilled && !visualFocus ? 0 : 1
        case ActionButton.Medium:
            return 1
        case ActionButton.Large:
            return solid ? 0 : 1
        }
        // A disabled main action keeps its outline where the desktop asks for more contrast.
        return role === ActionButton.Primary ? (!enabled && Design.opaque ? 1 : 0) : 1
    }
    // A small main action that is not available yet draws as a plain one, so its label stays
    // readable.
    readonly property bool solidFilled: role === ActionButton.Primary && enabled

    readonly property font linkFont: size === ActionButton.Small ? Design.caption : Design.body
    font: link ? Qt.font({ family: linkFont.family, pixelSize: linkFont.pixelSize,
                           underline: enabled && hovered })
               : Design.control
    hoverEnabled: true
    // A click on a link leaves the keyboard focus where it was: the page opens elsewhere, and
    // the control the user was at keeps its place. The keyboard (Tab) still reaches the link.
    focusPolicy: link ? Qt.TabFocus : Qt.StrongFocus
    Accessible.role: link && url.toString() !== "" ? Accessible.Link : Accessible.Button
    Accessible.name: text
    opacity: enabled || size === ActionButton.Regular || size === ActionButton.Small || link ? 1 : 0.45
    leftPadding: link || plain ? 0 : size === ActionButton.Small ? Design.spacingLarge - 2 : Design.spacingLarge
    rightPadding: leftPadding
    topPadding: link ? 0 : size === ActionButton.Small ? Design.spacingSmall + 2
                : size === ActionButton.Regular ? Design.spacingSmall + 3 : Design.spacing
    bottomPadding: topPadding
    // In a row layout a link's notice takes the room the row has and wraps in it.
    Layout.fillWidth: refused

    ToolTip.visible: help !== "" && helpHover.containsMouse
    ToolTip.delay: 600
    // Tarvex's own text: every screen gives a button a table text as its help.
    ToolTip.text: help
    Accessible.description: help

    MouseArea {
        id: helpHover
        anchors.fill: parent
        enabled: button.help !== ""
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    onClicked: {
        if (link && url.toString() !== "")
            Links.open(url, button)
    }

    contentItem: Item {
        readonly property bool iconShown: button.symbol !== "" && !button.link
                                          && button.size !== ActionButton.Small
        // A symbol-only button is as wide as its symbol.
        readonly property bool labelShown: button.text !== ""
        readonly property real gap: button.size === ActionButton.Large ? Design.spacing
                                                            : Design.spacingSmall + 2
        implicitWidth: (iconShown ? icon.width + (labelShown ? gap : 0) : 0)
                       + (labelShown ? label.implicitWidth : 0)
        implicitHeight: button.link
                        ? label.implicitHeight + (notice.visible ? 2 + notice.implicitHeight : 0)
                        : Math.max(button.size !== ActionButton.Large ? 0 : button.role === ActionButton.Primary ? 28 : 22,
                                   iconShown ? icon.height : 0, labelShown ? label.implicitHeight : 0)

        Icon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.iconShown
            symbol: button.symbol
            size: 16
            color: button.iconColor
        }
        Text {
            id: label
            textFormat: Text.PlainText
            readonly property bool centred: button.size === ActionButton.Small && !button.link
            anchors.verticalCenter: button.link || centred ? undefined : parent.verticalCenter
            x: parent.iconShown ? icon.width + parent.gap : 0
            width: centred ? parent.width
                   : button.link || button.size === ActionButton.Large ? Math.min(implicitWidth, parent.width - x)
                   : implicitWidth
            height: centred ? parent.height : implicitHeight
            text: button.text
            font: button.font
            color: button.labelColor
            horizontalAlignment: centred ? Text.AlignHCenter : Text.AlignLeft
            verticalAlignment: centred ? Text.AlignVCenter : Text.AlignTop
            elide: centred || button.link ? Text.ElideRight : Text.ElideNone
            wrapMode: button.size === ActionButton.Large && !button.link ? Text.Wrap : Text.NoWrap

            // A link's focus mark rings its text (not the notice under it).
            FocusRing {
                objectName: button.link ? "focusRing" : ""
                shown: button.link && button.visualFocus
                radius: Design.radiusSmall
            }
        }
        Text {
            id: notice
            textFormat: Text.PlainText
            objectName: button.link ? "linkRefusedNotice" : ""
            visible: button.refused
            y: label.height + 2
            width: parent.width
            text: Lang.t("无法打开默认浏览器，请重试。")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }

    // A plain button or a link has no capsule to draw; a plain button's focus mark is its own.
    FocusRing {
        shown: button.plain && button.visualFocus
        radius: Design.radiusMedium
    }

    background: Rectangle {
        visible: !button.link && !button.plain
        implicitWidth: button.link ? 0 : button.size === ActionButton.Regular ? 64
                       : button.size === ActionButton.Small ? 72 : 0
        implicitHeight: button.link ? 0 : button.size === ActionButton.Small ? 30
                        : button.size === ActionButton.Regular ? 32 : 36
        radius: button.size === ActionButton.Small ? Design.radiusMedium
                : button.size === ActionButton.Regular ? height / 2 : Math.min(height / 2, 18)
        color: button.fillColor
        border.width: button.borderWidth
        border.color: button.borderColor
        // The keyboard focus shows as an accent ring around the capsule, apart from its fill; a
        // small button outlines itself in the accent instead.
        FocusRing {
            objectName: button.link ? "" : "focusRing"
            shown: button.visualFocus && button.size !== ActionButton.Small
            radius: parent.radius + 3
        }
    }

    HoverHandler {
        enabled: button.link && button.enabled
        cursorShape: Qt.PointingHandCursor
    }
}
