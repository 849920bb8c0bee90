import QtQuick
import Tarvex.Controls
import Tarvex.Views.Settings

// The live preview of the reading settings. The full card (wide layout) shows a main-window
// sample and a floating-panel sample; the compact one (narrow layout) only the panel sample. Both
// follow the preferences as the controls move.
Item {
    id: preview
    required property SettingsViewModel model
    property bool compact: false

    implicitHeight: compact ? compactColumn.implicitHeight : card.implicitHeight

    // The floating panel's sample: the panel's own backdrop at the panel's opacity.
    component PanelSample: OverlayMaterial {
        id: panel
        objectName: "panelSample"
        backdropOpacity: preview.model.overlayOpacity
        implicitHeight: panelCaptions.implicitHeight + 48
        // A light backdrop on the light card would not show where the panel ends.
        Rectangle {
            anchors.fill: parent
            radius: Design.radiusHuge
            color: "transparent"
            border.color: Design.separator
            border.width: 1
        }
        ExampleCaptions {
            id: panelCaptions
            x: 24
            y: 24
            width: panel.width - 48
            model: preview.model
        }
    }

    Column {
        id: compactColumn
        objectName: "compactPreview"
        visible: preview.compact
        width: preview.width
        spacing: Design.spacingMedium
        Item {
            width: parent.width
            height: compactTitle.implicitHeight
            Text {
                id: compactTitle
                textFormat: Text.PlainText
                text: Lang.t("阅读预览")
                font: Design.caption
                color: Design.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                anchors.right: parent.right
                text: Lang.t("示例")
                font: Design.caption
                color: Design.secondaryText
            }
        }
        PanelSample {
            width: parent.width
            height: implicitHeight
        }
    }

    Item {
        id: card
        objectName: "preview"
        visible: !preview.compact
        width: preview.width
        implicitHeight: cardColumn.implicitHeight + 48

        Rectangle {
            anchors.fill: parent
            radius: Design.radiusHuge
            color: Design.faded(Design.stableSurface, 0.45)
            border.color: Design.opaque ? Design.border : "transparent"
            border.width: Design.opaque ? 1 : 0
        }

        Column {
            id: cardColumn
            x: 24
            y: 24
            width: card.width - 48
            spacing: Design.spacingExtraLarge

            Item {
                width: parent.width
                height: previewTitle.implicitHeight
                Text {
                    id: previewTitle
                    textFormat: Text.PlainText
                    text: Lang.t("阅读预览")
                    font: Design.sectionTitle
                    color: Design.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: Lang.t("示例")
                    font: Design.caption
                    color: Design.secondaryText
                }
            }

            Column {
                objectName: "windowSample"
                width: parent.width
                topPadding: Design.spacingExtraLarge
                bottomPadding: Design.spacingExtraLarge
                spacing: Design.spacingExtraLarge
                Text {
                    textFormat: Text.PlainText
                    text: "00:18"
                    font: Design.caption
                    color: Design.secondaryText
                }
                ExampleCaptions {
                    width: parent.width
                    model: preview.model
                }
            }

            Divider {
                width: parent.width
            }

            Row {
                spacing: Design.spacing
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "captions.bubble"
                    size: 16
                    color: Design.secondaryText
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: Lang.t("悬浮字幕")
                    font: Design.caption
                    color: Design.secondaryText
                }
            }

            PanelSample {
                width: parent.width
                height: implicitHeight
            }

            Text {
                textFormat: Text.PlainText
                objectName: "previewNote"
                width: parent.width
                text: Lang.t("调整设置，预览会立即更新。示例不会开始课堂。")
                font: Design.caption
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
