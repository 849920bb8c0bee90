import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Captions
import Tarvex.Views.Lesson

// The main window's screen for a running lesson: the header (title, languages and audio source,
// the text-saving note, the usage line and the control row), the banners (the caption notice, the
// service's control state, a failed record save), and the reading list filling the rest. It only
// lays out what its ClassroomViewModel says and calls its operations.
Rectangle {
    id: view
    required property ClassroomViewModel model

    readonly property real inset: model.insetFor(width)

    color: Design.readingSurface
    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    // A thin line between the bands.
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Design.separator
    }

    // A button of the header and the banners: the classroom style in the text colour.
    component HeaderButton: ActionButton {
        tint: Design.primaryText
        font: Design.control
        ToolTip.visible: hovered && ToolTip.text.length > 0
        ToolTip.delay: 600
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Column {
            id: header
            objectName: "classroomHeader"
            Layout.fillWidth: true
            leftPadding: view.inset
            rightPadding: view.inset
            topPadding: Design.spacingExtraLarge
            bottomPadding: Design.spacingExtraLarge
            spacing: Design.spacingMedium

            readonly property real lineWidth: view.width - 2 * view.inset

            Text {
                textFormat: Text.PlainText
                objectName: "pageTitle"
                width: header.lineWidth
                text: Lang.t("实时双语课堂")
                font: Design.pageTitle
                color: Design.primaryText
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Column {
                objectName: "configurationLines"
                visible: view.model.hasConfiguration
                width: header.lineWidth
                spacing: Design.spacingSmall

                Text {
                    textFormat: Text.PlainText
                    objectName: "languageLine"
                    visible: view.model.showsSourcePicker
                    width: parent.width
                    text: view.model.languageLine
                    font: Design.secondary
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
                ClassroomAudioSourcePicker {
                    objectName: "audioSourcePicker"
                    visible: view.model.showsSourcePicker
                    maximumWidth: parent.width
                    audio: view.model.audio
                    current: view.model.currentSource
                    enabled: view.model.sourceEnabled
                    changing: view.model.sourceChanging
                    failure: view.model.sourceFailureValue
                    onSelected: request => view.model.selectSource(request)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "inputLine"
                    visible: !view.model.showsSourcePicker
                    width: parent.width
                    text: view.model.inputLine
                    font: Design.secondary
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "savingNote"
                    width: parent.width
                    text: Lang.t(view.model.savingNoteKey)
                    font: Design.caption
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "usageLine"
                width: header.lineWidth
                text: Lang.t(view.model.usageKey, view.model.usageArguments)
                font: Design.caption
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }

            RowLayout {
                id: controls
                objectName: "controlRow"
                width: header.lineWidth
                spacing: Design.spacingMedium

                StatusCapsule {
                    objectName: "statusCapsule"
                    phaseTitle: view.model.phaseTitle
                    live: view.model.live
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "elapsedText"
                    text: view.model.elapsedText
                    font: Design.caption
                    color: Design.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Lang.t("运行时长 %@，仅供显示", [text])
                }
                LookupKeyboardButton {
                    objectName: "lookUpButton"
                    visible: view.model.offersLookUp
                    lookup: view.model.lookup
                    // Counted row by row by the list, rather than by tokenizing the whole lesson
                    // again for every caption.
                    enabled: view.model.rows.hasWords
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 8
                }
                HeaderButton {
                    id: pauseButton
                    objectName: "pauseButton"
                    text: Lang.t(view.model.live ? "暂停" : "恢复")
                    symbol: view.model.live ? "pause.fill" : "play.fill"
                    enabled: view.model.canPauseOrResume
                    ToolTip.text: Lang.t("暂停或恢复本堂课堂（⇧⌘P）")
                    onClicked: view.model.pauseOrResume()
                }
                HeaderButton {
                    objectName: "endButton"
                    text: Lang.t("结束")
                    symbol: "stop.fill"
                    enabled: view.model.canEnd
                    ToolTip.text: Lang.t("结束课堂并完成文字保存")
                    onClicked: view.model.end()
                }
                HeaderButton {
                    objectName: "overlayButton"
                    symbol: view.model.overlayVisible ? "captions.bubble.fill" : "captions.bubble"
                    enabled: view.model.canShowOverlay
                    leftPadding: Design.spacing + 2
                    rightPadding: Design.spacing + 2
                    // Only a symbol: as wide as it, not as a labelled button.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    ToolTip.text: Lang.t(view.model.overlayVisible ? "隐藏字幕，课堂继续"
                                                                   : "显示悬浮字幕")
                    Accessible.name: Lang.t(view.model.overlayVisible ? "隐藏字幕" : "显示悬浮字幕")
                    onClicked: view.model.toggleOverlay()
                }
            }

            // Follows its button: not from under another screen, where the button is disabled.
            Shortcut {
                sequence: "Ctrl+Shift+P"
                context: Qt.WindowShortcut
                enabled: pauseButton.enabled && pauseButton.visible
                onActivated: view.model.pauseOrResume()
            }
        }
        Divider {}

        // The caption notice.
        RowLayout {
            objectName: "noticeBanner"
            visible: view.model.hasNotice
            Layout.fillWidth: true
            Layout.leftMargin: view.inset
            Layout.rightMargin: view.inset
            Layout.topMargin: Design.spacingMedium
            Layout.bottomMargin: Design.spacingMedium
            spacing: Design.spacing
            Text {
                textFormat: Text.PlainText
                objectName: "noticeText"
                Layout.maximumWidth: view.width - 2 * view.inset
                                     - (retryButton.visible ? retryButton.width + Design.spacing : 0)
                Layout.alignment: Qt.AlignTop
                text: Lang.t(view.model.noticeKey, view.model.noticeArguments)
                font: Design.secondary
                color: Design.primaryText
                wrapMode: Text.Wrap
            }
            HeaderButton {
                id: retryButton
                objectName: "noticeRetryButton"
                Layout.alignment: Qt.AlignTop
                visible: view.model.offersNoticeRetry
                text: Lang.t("重试")
                enabled: view.model.canResume
                onClicked: view.model.retry()
            }
            Item { Layout.fillWidth: true }
        }
        Divider { visible: view.model.hasNotice }

        // The service's control state.
        RowLayout {
            objectName: "serverBanner"
            visible: view.model.showsServerBanner
            Layout.fillWidth: true
            Layout.leftMargin: view.inset
            Layout.rightMargin: view.inset
            Layout.topMargin: Design.spacingMedium
            Layout.bottomMargin: Design.spacingMedium
            spacing: Design.spacingMedium
            Text {
                textFormat: Text.PlainText
                objectName: "serverText"
                visible: view.model.serverKey.length > 0
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                text: visible ? Lang.t(view.model.serverKey, view.model.serverArguments) : ""
                font: Design.secondary
                color: Design.primaryText
                wrapMode: Text.Wrap
            }
            Item {
                visible: view.model.serverKey.length === 0
                Layout.fillWidth: true
            }
            HeaderButton {
                objectName: "refreshButton"
                Layout.alignment: Qt.AlignTop
                text: Lang.t("刷新课堂状态")
                enabled: !view.model.refreshingControl
                onClicked: view.model.refreshServerState()
            }
        }
        Divider { visible: view.model.showsServerBanner }

        // A failed record save.
        RowLayout {
            objectName: "saveFailureBanner"
            visible: view.model.showsSaveFailure
            Layout.fillWidth: true
            Layout.leftMargin: view.inset
            Layout.rightMargin: view.inset
            Layout.topMargin: Design.spacingMedium
            Layout.bottomMargin: Design.spacingMedium
            spacing: Design.spacingMedium
            Icon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Design.spacingExtraSmall
                symbol: "exclamationmark.triangle"
                size: 16
                color: Design.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                objectName: "saveFailureText"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                text: Lang.t("文字未能保存，当前内容仍保留在内存中。请重试保存。")
                font: Design.secondary
                color: Design.primaryText
                wrapMode: Text.Wrap
            }
            HeaderButton {
                objectName: "retrySaveButton"
                Layout.alignment: Qt.AlignTop
                text: Lang.t("重试保存")
                enabled: !view.model.savingRecord
                onClicked: view.model.retryRecordSave()
            }
        }
        Divider { visible: view.model.showsSaveFailure }

        ClassroomReadingList {
            objectName: "readingList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: view.model
            inset: view.inset
        }
    }
}
