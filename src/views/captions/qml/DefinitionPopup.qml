import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Captions

// The look-up popup's window. It lies over the selected word: its own copy of the word is drawn
// at `wordBaseline`, which the presenter puts on the caption's baseline. The definitions below it
// scroll when they need more than the popup's largest size.
Window {
    id: window
    required property QtObject popup

    readonly property point wordBaseline: Qt.point(headword.x, headword.y + headword.baselineOffset)
    readonly property int maximumWidth: 440
    readonly property int maximumHeight: 380

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    // Without a compositor a transparent pixel shows black: the frame is then square and fills
    // the window.
    color: popup.composited ? "transparent" : Design.stableSurface
    width: Math.min(maximumWidth, Math.max(260, Math.max(headword.implicitWidth,
                                                         body.implicitWidth)
                                                + 2 * frame.padding))
    // A long entry keeps the largest size and scrolls below its word.
    height: Math.min(maximumHeight, scroller.y + body.implicitHeight + frame.padding)

    DevelopmentPresentation {}

    Rectangle {
        id: frame
        readonly property real padding: Design.spacingMedium
        anchors.fill: parent
        radius: window.popup.composited ? Design.radiusLarge : 0
        color: Design.stableSurface
        border.width: 1
        border.color: Design.border
        clip: true

        Text {
            id: headword
            textFormat: Text.PlainText
            x: frame.padding
            y: frame.padding
            width: window.width - 2 * frame.padding
            text: window.popup.word
            font.family: Design.body.family
            font.pixelSize: Math.round(window.popup.fontSize)
            font.weight: Font.Medium
            color: Design.primaryText
            elide: Text.ElideRight
        }

        Flickable {
            id: scroller
            objectName: "definitionScroller"
            x: frame.padding
            y: headword.y + headword.height + Design.spacing
            width: window.width - 2 * frame.padding
            height: Math.max(0, window.height - y - frame.padding)
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // A fraction of a pixel lost to rounding is no reason to scroll.
            interactive: contentHeight > height + 1
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                objectName: "definitionScrollBar"
                // In the frame's right margin, so the text keeps its width whether it scrolls or not.
                parent: scroller.parent
                x: frame.width - width - 2
                y: scroller.y
                height: scroller.height
                policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: body
                width: scroller.width
                spacing: Design.spacing

                Text {
                    id: notice
                    textFormat: Text.PlainText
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
                    model: window.popup.status === DictionaryPopup.Found ? window.popup.definitions
                                                                          : []
                    delegate: Column {
                        required property var modelData
                        width: body.width
                        spacing: Design.spacingSmall
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: modelData.database
                            font: Design.caption
                            color: Design.secondaryText
                            elide: Text.ElideRight
                        }
                        Text {
                            textFormat: Text.PlainText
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
}
