import QtQuick
import QtQuick.Window
import Tarvex.Views.Captions

// The look-up popup's window. It lies over the selected word: its own copy of the word is drawn
// at `wordBaseline`, which the presenter puts on the caption's baseline.
Window {
    id: window
    required property QtObject popup

    readonly property point wordBaseline: Qt.point(content.x + headword.x,
                                                   content.y + headword.y + headword.baselineOffset)
    readonly property int maximumWidth: 440
    readonly property int maximumHeight: 380

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    width: Math.min(maximumWidth, Math.max(260, content.implicitWidth + 2 * frame.padding))
    height: Math.min(maximumHeight, content.implicitHeight + 2 * frame.padding)

    Rectangle {
        id: frame
        readonly property real padding: Design.spacing + 4
        anchors.fill: parent
        radius: Design.popupCornerRadius
        color: Design.stableSurface
        border.width: 1
        border.color: Design.border
        clip: true

        Column {
            id: content
            x: frame.padding
            y: frame.padding
            width: window.width - 2 * frame.padding
            spacing: Design.spacing

            Text {
                id: headword
                text: window.popup.word
                font.family: Design.body.family
                font.pixelSize: Math.round(window.popup.fontSize)
                font.weight: Font.Medium
                color: Design.primaryText
                width: parent.width
                elide: Text.ElideRight
            }

            Text {
                id: notice
                visible: window.popup.status !== DictionaryPopup.Found
                width: parent.width
                wrapMode: Text.Wrap
                font: Design.body
                color: Design.secondaryText
                text: window.popup.status === DictionaryPopup.Loading
                      ? Lang.t("正在查询…")
                      : window.popup.status === DictionaryPopup.NotFound
                        ? Lang.t("词典中没有“%@”的释义。", [window.popup.word])
                        : Lang.t("无法连接本地词典服务。")
            }

            Repeater {
                model: window.popup.status === DictionaryPopup.Found ? window.popup.definitions : []
                delegate: Column {
                    required property var modelData
                    width: content.width
                    spacing: Design.spacingSmall
                    Text {
                        width: parent.width
                        text: modelData.database
                        font: Design.caption
                        color: Design.secondaryText
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: modelData.text
                        font: Design.body
                        color: Design.primaryText
                        wrapMode: Text.Wrap
                        lineHeight: 1.15
                    }
                }
            }
        }
    }
}
