import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Updates

// The update sheet: what the updater is doing and the answers its phase allows. The main window
// shows it as a modal sheet while the controller's `isPresented` holds; it has no way to close
// it other than its buttons, which all go to the controller.
Pane {
    id: sheet
    required property UpdateController controller
    // The web site that "Website Downloads" opens.
    property url website: ""

    readonly property string phase: controller.phaseName
    // The button Return answers with, and the one Escape answers with.
    readonly property Item defaultButton: {
        switch (phase) {
        case "idle":
        case "unavailable":
        case "result":
            return doneButton
        case "permission":
            return enableButton
        case "found":
            return downloadButton.visible ? downloadButton : null
        case "ready":
            return installButton
        }
        return null
    }
    readonly property Item cancelButton: phase === "checking"
                                         || phase === "downloading"
                                         ? cancelCheckButton : null

    width: 440
    padding: Design.spacingExtraLarge
    // The dialog that holds the sheet draws its frame.
    background: null

    function phaseTitle() {
        switch (phase) {
        case "permission":
            return Lang.t("自动检查新版本")
        case "checking":
            return Lang.t("正在检查…")
        case "found":
            return Lang.t("发现新版本 %@", [controller.version])
        case "downloading":
            return Lang.t("正在下载…")
        case "extracting":
            return Lang.t("正在验证和准备更新…")
        case "ready":
            return Lang.t("更新已准备好")
        case "installing":
            return Lang.t("正在安装并重新打开…")
        case "result":
            return Lang.t("检查结果")
        }
        return Lang.t("更新尚未开放")
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && sheet.defaultButton !== null && sheet.defaultButton.enabled
        onActivated: sheet.defaultButton.clicked()
    }
    Shortcut {
        sequence: "Escape"
        enabled: sheet.visible && sheet.cancelButton !== null
        onActivated: sheet.cancelButton.clicked()
    }

    contentItem: ColumnLayout {
        spacing: Design.spacingLarge

        RowLayout {
            spacing: Design.spacing + 2
            Icon {
                symbol: "arrow.down.circle"
                size: 28
            }
            Text {
                textFormat: Text.PlainText
                objectName: "label"
                text: Lang.t("软件更新")
                font: Design.pageTitle
                color: Design.primaryText
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "title"
            text: sheet.phaseTitle()
            font: Design.headline
            color: Design.primaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Text {
            textFormat: Text.PlainText
            visible: sheet.phase === "permission"
            text: Lang.t("允许 Tarvex 在启动时及每天检查新版本？下载与安装都由你确认。")
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ScrollView {
            id: notes
            objectName: "releaseNotes"
            visible: controller.releaseNotes !== "" && (sheet.phase === "found"
                                                        || sheet.phase === "ready")
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notesText.implicitHeight, 180)
            clip: true
            contentWidth: availableWidth
            // Long notes scroll with their bar always in sight. The text ends before the bar, to
            // be selected up to its edge; the notes wrap, so nothing scrolls sideways (a bar
            // there would take the presses on the last line).
            ScrollBar.vertical.policy: notesText.implicitHeight > 180 ? ScrollBar.AlwaysOn
                                                                       : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextEdit {
                id: notesText
                width: notes.availableWidth - notes.ScrollBar.vertical.width
                rightPadding: Math.max(0, Design.spacingLarge - notes.ScrollBar.vertical.width)
                text: controller.releaseNotes
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Design.body
                color: Design.primaryText
                selectionColor: Design.textSelection
                selectedTextColor: Design.primaryText
            }
        }

        BusyIndicator {
            id: busy
            visible: sheet.phase === "checking" || sheet.phase === "installing"
            running: visible
            padding: 0
            contentItem: Item {
                implicitWidth: 20
                implicitHeight: 20
                // A three-quarter ring turning, in the palette's secondary colour.
                Canvas {
                    id: ring
                    anchors.fill: parent
                    property color stroke: Design.secondaryText
                    onStrokeChanged: requestPaint()
                    onPaint: {
                        const context = getContext("2d")
                        context.reset()
                        context.lineWidth = 2.5
                        context.lineCap = "round"
                        context.strokeStyle = stroke
                        context.beginPath()
                        context.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5)
                        context.stroke()
                    }
                    RotationAnimator on rotation {
                        running: busy.running
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
            }
        }

        ProgressBar {
            objectName: "progress"
            visible: sheet.phase === "downloading"
                     || sheet.phase === "extracting"
            from: 0
            to: 1
            value: controller.progress
            Layout.fillWidth: true
            background: Rectangle {
                implicitHeight: 6
                radius: Design.radiusSmall
                color: Design.separator
            }
            contentItem: Item {
                implicitHeight: 6
                Rectangle {
                    width: parent.width * sheet.controller.progress
                    height: parent.height
                    radius: Design.radiusSmall
                    color: Design.accent
                }
            }
        }

        TextEdit {
            textFormat: TextEdit.PlainText
            objectName: "detail"
            visible: sheet.phase === "result" && controller.detail !== ""
            text: Lang.t(controller.detail)
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Design.secondary
            color: Design.secondaryText
            selectionColor: Design.textSelection
            Layout.fillWidth: true
        }

        Text {
            textFormat: Text.PlainText
            objectName: "heldBack"
            visible: sheet.phase === "ready" && !controller.installationAllowed
            text: Lang.t("课堂和保存完成后即可安装。")
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Text {
            textFormat: Text.PlainText
            visible: sheet.phase === "unavailable"
            text: Lang.t("自动更新尚未开放。请保留当前安装，等待发行验收完成。")
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: Design.spacing
            Layout.fillWidth: true

            ActionButton {
                objectName: "websiteLink"
                role: ActionButton.Link
                visible: sheet.phase === "result"
                         || sheet.phase === "unavailable"
                text: Lang.t("官网下载")
                url: sheet.website
            }
            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                id: doneButton
                objectName: "doneButton"
                size: ActionButton.Small
                visible: sheet.phase === "idle"
                         || sheet.phase === "unavailable"
                         || sheet.phase === "result"
                text: Lang.t("完成")
                role: ActionButton.Primary
                onClicked: controller.acknowledge()
            }

            ActionButton {
                objectName: "notNowButton"
                size: ActionButton.Small
                visible: sheet.phase === "permission"
                text: Lang.t("暂不开启")
                onClicked: controller.grantPermission(false)
            }
            ActionButton {
                id: enableButton
                objectName: "enableButton"
                size: ActionButton.Small
                visible: sheet.phase === "permission"
                text: Lang.t("开启自动检查")
                role: ActionButton.Primary
                onClicked: controller.grantPermission(true)
            }

            ActionButton {
                id: cancelCheckButton
                objectName: "cancelButton"
                size: ActionButton.Small
                visible: sheet.phase === "checking"
                         || sheet.phase === "downloading"
                text: Lang.t("取消")
                onClicked: controller.cancel()
            }

            ActionButton {
                objectName: "laterButton"
                size: ActionButton.Small
                visible: sheet.phase === "found"
                text: Lang.t("稍后")
                onClicked: controller.later()
            }
            ActionButton {
                objectName: "releaseInformationLink"
                role: ActionButton.Link
                visible: sheet.phase === "found" && controller.hasOffer
                         && controller.offerIsInformationOnly
                         && controller.offerInfoURL.toString() !== ""
                text: Lang.t("查看版本说明")
                url: controller.offerInfoURL
            }
            ActionButton {
                id: downloadButton
                objectName: "downloadButton"
                size: ActionButton.Small
                visible: sheet.phase === "found" && controller.hasOffer
                         && !controller.offerIsInformationOnly
                text: Lang.t("下载更新")
                role: ActionButton.Primary
                onClicked: controller.downloadOrInstall()
            }

            ActionButton {
                objectName: "cancelInstallationButton"
                size: ActionButton.Small
                visible: sheet.phase === "ready"
                text: Lang.t("取消安装")
                onClicked: controller.cancel()
            }
            ActionButton {
                id: installButton
                objectName: "installButton"
                size: ActionButton.Small
                visible: sheet.phase === "ready"
                enabled: controller.installationAllowed
                text: Lang.t("安装并重新打开")
                role: ActionButton.Primary
                onClicked: controller.downloadOrInstall()
            }
        }
    }
}
