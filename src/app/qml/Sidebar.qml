import QtQuick
import QtQuick.Controls
import Tarvex.App
import Tarvex.Controls

// The sidebar: the brand, the destinations and, at the bottom, the account button.
Item {
    id: sidebar
    required property MainWindowController controller
    // Where the brand ends: the window's commands menu opens below it.
    readonly property real brandBottom: brand.y + brand.height

    // Translucent tints where the desktop may show them; an opaque surface where the user asked
    // for less transparency or more contrast.
    Rectangle {
        anchors.fill: parent
        color: Design.opaque ? Design.stableSurface : Design.materialSurface
    }
    Item {
        anchors.fill: parent
        clip: true
        visible: !Design.opaque
        // A gradient from the top leading to the bottom trailing corner: a vertical gradient,
        // turned to run along the diagonal and large enough to cover the sidebar.
        Rectangle {
            readonly property real diagonal: Math.sqrt(parent.width * parent.width
                                                       + parent.height * parent.height)
            anchors.centerIn: parent
            width: diagonal
            height: diagonal
            rotation: -Math.atan2(parent.width, parent.height) * 180 / Math.PI
            gradient: Gradient {
                GradientStop { position: 0; color: Design.faded(Design.brandGradientStart, 0.10) }
                GradientStop { position: 0.5; color: Design.faded(Design.brandGradientMiddle, 0.04) }
                GradientStop { position: 1; color: Design.faded(Design.brandGradientEnd, 0.08) }
            }
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Design.separator
    }

    Column {
        anchors.fill: parent

        // The brand.
        Item {
            width: parent.width
            height: brand.height + 24 + 20
            Row {
                id: brand
                x: 20
                y: 24
                width: parent.width - 40
                spacing: Design.spacingMedium
                BrandMark {
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    width: parent.width - 56
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Design.spacingSmall
                    Text {
                        textFormat: Text.PlainText
                        objectName: "productName"
                        text: "Tarvex"
                        font: Design.displayTitle
                        color: Design.primaryText
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: Lang.t("让每句话更清晰。")
                        font: Design.caption
                        color: Design.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        // The destinations.
        Column {
            x: 4 + 8
            width: parent.width - 2 * x
            spacing: Design.spacingExtraSmall
            Repeater {
                model: [
                    { destination: "classroom", symbol: "bubble.left", title: "开始课堂" },
                    { destination: "records", symbol: "doc.text", title: "课堂记录" },
                    { destination: "settings", symbol: "gearshape", title: "设置" }
                ]
                delegate: AbstractButton {
                    id: row
                    required property var modelData
                    readonly property bool selected:
                        sidebar.controller.destination === modelData.destination
                    objectName: "row-" + modelData.destination
                    width: parent.width
                    height: Math.max(44, content.implicitHeight + 8)
                    checkable: false
                    Accessible.role: Accessible.ListItem
                    Accessible.name: title.text
                    Accessible.selected: selected
                    onClicked: sidebar.controller.choose(modelData.destination)
                    background: Rectangle {
                        radius: Design.radiusLarge
                        color: row.selected ? Design.accent
                                            : row.hovered ? Design.faded("grey", 0.12)
                                                          : "transparent"
                        FocusRing {
                            objectName: "focusRing"
                            shown: row.visualFocus
                            radius: parent.radius + 3
                        }
                    }
                    contentItem: Row {
                        id: content
                        leftPadding: Design.spacing
                        spacing: Design.spacingMedium
                        Rectangle {
                            width: 36
                            height: 36
                            radius: Design.radiusLarge
                            anchors.verticalCenter: parent.verticalCenter
                            color: Design.faded(Design.primaryText, 0.04)
                            Icon {
                                anchors.centerIn: parent
                                size: 20
                                symbol: row.modelData.symbol
                                color: row.selected ? Design.accentText : Design.primaryText
                                Accessible.ignored: true
                            }
                        }
                        Text {
                            id: title
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            width: row.width - 36 - 12 - 12
                            text: Lang.t(row.modelData.title)
                            font: Design.control
                            color: row.selected ? Design.accentText : Design.primaryText
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }

    AccountButton {
        objectName: "accountButton"
        controller: sidebar.controller
        x: 8
        width: parent.width - 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Design.spacing
    }
}
