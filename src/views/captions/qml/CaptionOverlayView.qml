import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Captions

// The floating caption panel's card: a control row that shows when the user reaches for it, the
// newest caption lines, and a resize grip. It fills the panel window and reads everything from
// its CaptionOverlayModel.
Item {
    id: view
    // The CaptionOverlayModel, set by the panel.
    property QtObject model: null
    // Whether the desktop composes the panel over what lies behind it, set by the panel.
    property bool composited: true
    readonly property QtObject lookup: model ? model.lookup : null

    readonly property bool hovering: hover.hovered
    readonly property bool focusedControl: pauseButton.activeFocus || endButton.activeFocus
                                           || hideButton.activeFocus || mainButton.activeFocus
                                           || resizeHandle.activeFocus
    readonly property bool controlsVisible: hovering
                                            || (model !== null && model.keyboardFocus)
                                            || focusedControl
                                            || (model !== null && model.wordOpen)
    // The caption stack's height with its 2-point margins, as the panel is fitted to it.
    readonly property real stackHeight: stack.implicitHeight + 4

    anchors.fill: parent

    // The panel's tool tips and controls in the chosen appearance.
    DevelopmentPresentation {}

    function reportHeight() {
        if (model)
            model.fit(stackHeight)
    }
    onStackHeightChanged: reportHeight()
    Component.onCompleted: reportHeight()

    Connections {
        target: view.model
        function onPanelShownChanged() {
            if (view.model.panelShown) {
                view.reportHeight()
            } else {
                // A shown panel starts with no control focused.
                if (view.Window.window)
                    view.Window.window.contentItem.forceActiveFocus()
            }
        }
    }

    HoverHandler {
        id: hover
    }

    OverlayMaterial {
        id: card
        objectName: "panelCard"
        anchors.fill: parent
        backdropOpacity: view.model ? view.model.backdropOpacity : 0.8
        composited: view.composited

        // Dragging the background moves the panel. The window manager is asked to move it only
        // once the pointer has gone past the drag threshold with the button held, and once per
        // press: asked at the press, it would miss a release that came with the press (a
        // touchpad's tap) and go on moving the panel after the pointer, holding the keyboard,
        // until Escape.
        MouseArea {
            objectName: "panelMover"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            property point pressedAt
            property bool moveAsked: false
            onPressed: mouse => {
                pressedAt = Qt.point(mouse.x, mouse.y)
                moveAsked = false
            }
            onPositionChanged: mouse => {
                if (moveAsked || !(mouse.buttons & Qt.LeftButton))
                    return
                const distance = Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y)
                if (distance < Qt.styleHints.startDragDistance)
                    return
                moveAsked = true
                view.Window.window.startSystemMove()
            }
        }

        Column {
            id: content
            anchors.fill: parent
            anchors.leftMargin: Design.spacingExtraLarge
            anchors.rightMargin: Design.spacingExtraLarge
            anchors.topMargin: Design.spacingMedium
            anchors.bottomMargin: Design.spacingHuge
            spacing: Design.spacing
            // The hidden row keeps its room, so the captions never move when it fades.
            topPadding: controlRow.visible ? 0 : controlRow.height + spacing

            Row {
                id: controlRow
                objectName: "controlRow"
                width: parent.width
                height: 22
                spacing: Design.spacing
                opacity: view.controlsVisible ? 1 : 0
                enabled: view.controlsVisible
                visible: opacity > 0 || view.controlsVisible
                Accessible.ignored: !view.controlsVisible
                Behavior on opacity {
                    enabled: !Design.reduceMotion
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.OutQuad
                    }
                }

                Text {
                    id: phaseText
                    textFormat: Text.PlainText
                    objectName: "phaseText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.model ? Lang.t(view.model.phaseTitle) : ""
                    font.pixelSize: 11
                    color: Design.secondaryText
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "elapsedText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.model ? view.model.elapsedText : ""
                    font.pixelSize: 11
                    color: Design.secondaryText
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "resumeWaitText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.model !== null && view.model.resumeWaitSeconds >= 1
                    text: visible ? Lang.t("%d 秒后可再查询", [view.model.resumeWaitSeconds]) : ""
                    font.pixelSize: 11
                    color: Design.secondaryText
                }
                Button {
                    id: latestButton
                    objectName: "backToLatestButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.model !== null && view.model.wordOpen
                    focusPolicy: Qt.NoFocus
                    text: Lang.t("回到最新")
                    font.pixelSize: 11
                    padding: Design.spacingSmall
                    leftPadding: Design.spacing
                    rightPadding: Design.spacing
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: Lang.t("阅读已固定")
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: latestButton.text
                        font: latestButton.font
                        color: Design.accent
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: latestButton.down ? Design.separator : "transparent"
                        border.width: 1
                        border.color: Design.border
                    }
                    onClicked: view.model.backToLatest()
                }
                Item {
                    // The flexible space: whatever the other items leave.
                    height: 1
                    width: Math.max(0, controlRow.width - controlRow.fixedWidth)
                }
                LookupKeyboardButton {
                    id: lookUpButton
                    objectName: "panelLookUpButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.model !== null && view.model.offersLookUp
                    lookup: view.lookup
                    focusPolicy: Qt.NoFocus
                    padding: Design.spacingSmall
                    leftPadding: Design.spacingSmall
                    rightPadding: Design.spacingSmall
                    contentItem: Icon {
                        symbol: "character.book.closed"
                        size: 14
                        color: lookUpButton.enabled ? Design.primaryText : Design.secondaryText
                    }
                    background: Rectangle {
                        implicitWidth: 22
                        implicitHeight: 22
                        radius: Design.radiusSmall
                        color: lookUpButton.down ? Design.separator : "transparent"
                    }
                }
                PanelIconButton {
                    id: pauseButton
                    objectName: "pauseButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: view.model && view.model.live ? "pause.fill" : "play.fill"
                    text: Lang.t(view.model && view.model.live ? "暂停" : "恢复")
                    help: text
                    enabled: view.model !== null && view.model.canPauseOrResume
                    onClicked: view.model.pauseOrResume()
                }
                PanelIconButton {
                    id: endButton
                    objectName: "endButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "stop.fill"
                    text: Lang.t("结束")
                    help: Lang.t("结束课堂并完成文字保存")
                    enabled: view.model !== null && view.model.canEnd
                    onClicked: view.model.endLesson()
                }
                PanelIconButton {
                    id: hideButton
                    objectName: "hideButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "eye.slash"
                    text: Lang.t("隐藏字幕")
                    help: Lang.t("隐藏字幕，课堂继续")
                    onClicked: view.model.hidePanel()
                }
                PanelIconButton {
                    id: mainButton
                    objectName: "mainWindowButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.up.forward.square"
                    text: Lang.t("打开主窗口")
                    help: text
                    onClicked: view.model.bringMainWindowToFront()
                }

                // Everything but the flexible space.
                readonly property real fixedWidth: {
                    let width = 0
                    let shown = 0
                    for (let i = 0; i < children.length; ++i) {
                        const child = children[i]
                        if (child.visible && child.height !== 1) {
                            width += child.width
                            ++shown
                        }
                    }
                    // The spacer counts as one more item between its neighbours.
                    return width + shown * spacing
                }
            }

            Flickable {
                id: scroller
                objectName: "captionScroller"
                width: parent.width
                height: parent.height - controlRow.height - parent.spacing
                contentWidth: width
                contentHeight: view.stackHeight
                clip: true
                interactive: view.model !== null && !view.model.wordOpen
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    // Shown while the captions are taller than the card; heights are
                    // fractional, and a part of a point is not worth a scroll bar.
                    visible: scroller.contentHeight > scroller.height + 1
                    policy: ScrollBar.AlwaysOn
                }

                function followLatest() {
                    if (view.model && !view.model.wordOpen)
                        contentY = Math.max(0, contentHeight - height)
                }
                onContentHeightChanged: followLatest()
                onHeightChanged: followLatest()

                Column {
                    id: stack
                    objectName: "captionStack"
                    y: 2
                    width: scroller.width
                    spacing: Design.spacingMedium

                    Repeater {
                        model: view.model ? view.model.noticeKeys : []
                        delegate: Text {
                            textFormat: Text.PlainText
                            required property string modelData
                            width: stack.width
                            text: Lang.t(modelData)
                            font: Design.secondary
                            color: Design.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }

                    Text {
                        textFormat: Text.PlainText
                        objectName: "captionPlaceholder"
                        width: stack.width
                        visible: text.length > 0
                        text: view.model && view.model.placeholderKey.length > 0
                              ? Lang.t(view.model.placeholderKey) : ""
                        font: Design.secondary
                        color: Design.secondaryText
                        wrapMode: Text.Wrap
                    }

                    // Changed in place: a caption still being spoken keeps its row, so a
                    // resting pointer and a drag selection in it survive each update.
                    Repeater {
                        model: view.model ? view.model.rowModel : null
                        delegate: Column {
                            id: segment
                            required property string segmentID
                            required property string clock
                            required property string source
                            required property bool sourceConfirmed
                            required property int confirmedPrefixLength
                            required property bool showSource
                            required property string translation
                            required property bool showTranslation
                            required property bool translationPrimary
                            required property string translationPlaceholder
                            width: stack.width
                            spacing: Design.spacingSmall

                            Text {
                                textFormat: Text.PlainText
                                visible: segment.clock.length > 0
                                text: segment.clock
                                font: Design.caption
                                color: Design.secondaryText
                            }
                            LookupText {
                                objectName: "panelRow-" + segment.segmentID
                                visible: segment.showSource
                                width: segment.width
                                lookup: view.lookup
                                segmentID: segment.segmentID
                                source: segment.source
                                sourceConfirmed: segment.sourceConfirmed
                                confirmedPrefixLength: segment.confirmedPrefixLength
                                sourceFontSize: view.model.sourceFontSize
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: segment.showTranslation
                                width: segment.width
                                text: segment.translation
                                font.pixelSize: view.model.translationFontSize
                                font.weight: Font.DemiBold
                                color: segment.translationPrimary ? Design.primaryText
                                                                  : Design.secondaryText
                                wrapMode: Text.Wrap
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: segment.translationPlaceholder.length > 0
                                text: Lang.t(segment.translationPlaceholder)
                                font: Design.secondary
                                color: Design.secondaryText
                            }
                        }
                    }
                }
            }
        }
    }

    // The resize grip: drag it, or focus it and use the arrow keys.
    Item {
        id: resizeHandle
        objectName: "resizeHandle"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Design.spacing
        width: 24
        height: 24
        activeFocusOnTab: true
        Accessible.role: Accessible.Slider
        Accessible.name: Lang.t("调整字幕窗口大小")
        Accessible.description: Lang.t("拖动调整大小；聚焦后可使用方向键")
        Accessible.onIncreaseAction: view.model.resizeStep(20, 20)
        Accessible.onDecreaseAction: view.model.resizeStep(-20, -20)

        Rectangle {
            anchors.fill: parent
            visible: resizeHandle.activeFocus
            radius: Design.radiusSmall
            color: Design.faded(Design.accent, 0.2)
            border.width: 1
            border.color: Design.accent
        }
        Icon {
            anchors.centerIn: parent
            symbol: "arrow.up.left.and.arrow.down.right"
            size: 11
            color: Design.secondaryText
        }
        MouseArea {
            id: grip
            anchors.fill: parent
            cursorShape: Qt.SizeFDiagCursor
            property point start
            onPressed: mouse => start = mapToGlobal(mouse.x, mouse.y)
            onPositionChanged: mouse => {
                const now = mapToGlobal(mouse.x, mouse.y)
                view.model.resize(now.x - start.x, now.y - start.y)
            }
            onReleased: view.model.endResize()
            onCanceled: view.model.endResize()
        }
        Keys.onPressed: event => {
            const arrows = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down]
            // Arrow keys carry the keypad flag on some keyboards; it is not a held modifier.
            const held = event.modifiers & ~Qt.KeypadModifier
            if (arrows.indexOf(event.key) < 0 || held !== Qt.NoModifier) {
                event.accepted = false
                return
            }
            const width = event.key === Qt.Key_Right ? 20 : event.key === Qt.Key_Left ? -20 : 0
            const height = event.key === Qt.Key_Down ? 20 : event.key === Qt.Key_Up ? -20 : 0
            view.model.resizeStep(width, height)
            event.accepted = true
        }
    }
}
