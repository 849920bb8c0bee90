import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Lesson

// The start-lesson screen's action area: the start button with the action beside it, then the
// notices that say why a lesson cannot start or what became of the last one, each shown only
// while it applies.
Column {
    id: area
    required property StartLessonActions actions

    spacing: Design.spacingLarge

    // The start button at the trailing edge with the secondary action before it; when both do
    // not fit side by side, the start button above the secondary action, both at the trailing
    // edge.
    Item {
        id: actionRow
        readonly property bool fits: width >= secondaryAction.implicitWidth + 16
                                              + startButton.implicitWidth
        width: area.width
        height: fits ? Math.max(startButton.height, secondaryAction.height)
                     : startButton.height + (secondaryAction.visible
                                             ? 12 + secondaryAction.height : 0)

        ActionButton {
            id: startButton
            objectName: "startButton"
            role: ActionButton.Primary
            x: actionRow.width - width
            y: actionRow.fits ? (actionRow.height - height) / 2 : 0
            leftPadding: Design.spacingLarge + (area.actions.starting ? 26 : 0)
            implicitWidth: Math.max(180, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
            text: Lang.t(area.actions.startLabel)
            symbol: area.actions.starting ? "" : "play.fill"
            enabled: area.actions.startEnabled
            ToolTip.visible: hovered && area.actions.startHelp !== ""
            // Tarvex's own text: the start actions give a fixed table key as the button's help.
            ToolTip.text: Lang.t(area.actions.startHelp)
            onClicked: area.actions.start()
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                x: Design.spacingLarge
                width: 18
                height: 18
                padding: 0
                palette.dark: Design.secondaryText
                palette.text: Design.secondaryText
                visible: area.actions.starting
                running: visible
            }
        }

        Item {
            id: secondaryAction
            readonly property int kind: area.actions.secondary
            visible: kind !== StartLessonActions.Secondary.none
            implicitWidth: kind === StartLessonActions.Secondary.cancel ? cancelButton.implicitWidth
                                                              : refreshButton.implicitWidth
            width: implicitWidth
            height: kind === StartLessonActions.Secondary.cancel ? cancelButton.height
                                                       : refreshButton.height
            x: actionRow.fits ? 0 : actionRow.width - width
            y: actionRow.fits ? (actionRow.height - height) / 2 : startButton.height + 12
            ActionButton {
                id: cancelButton
                objectName: "cancelButton"
                visible: secondaryAction.kind === StartLessonActions.Secondary.cancel
                text: Lang.t("取消连接")
                tint: Design.primaryText
                onClicked: area.actions.cancel()
            }
            ActionButton {
                id: refreshButton
                objectName: "refreshButton"
                size: ActionButton.Medium
                visible: secondaryAction.kind === StartLessonActions.Secondary.refresh
                text: Lang.t("刷新状态")
                symbol: "arrow.clockwise"
                enabled: area.actions.refreshEnabled
                help: area.actions.signInNotice ? Lang.t("登录 Tarvex 账户后可用。") : ""
                onClicked: area.actions.refresh()
            }
        }
    }

    NoticeLabel {
        objectName: "completionNotice"
        visible: area.actions.completionNotice !== ""
        symbol: "exclamationmark.triangle"
        text: Lang.t(area.actions.completionNotice)
    }
    NoticeLabel {
        objectName: "signInNotice"
        visible: area.actions.signInNotice
        text: Lang.t("请先登录 Tarvex 账户，再开始课堂。")
    }
    NoticeLabel {
        objectName: "controlNotice"
        visible: area.actions.controlNotice !== ""
        text: Lang.t(area.actions.controlNotice)
    }
    NoticeLabel {
        objectName: "otherClassroomNotice"
        visible: area.actions.otherClassroomNotice
        text: Lang.t("账户有其他课堂尚未确认结束，请等待后重试。")
    }
    Column {
        visible: area.actions.previousClassroomNotice
        width: area.width
        spacing: Design.spacing
        NoticeLabel {
            objectName: "previousClassroomNotice"
            text: Lang.t("已找到本设备的上堂状态。点击开始可继续；不会自动采集音频。")
        }
        ActionButton {
            objectName: "endPreviousButton"
            text: Lang.t("结束上堂课堂")
            tint: Design.primaryText
            enabled: area.actions.serviceButtonsEnabled
            onClicked: area.actions.endPrevious()
        }
    }
    NoticeLabel {
        objectName: "failureNotice"
        visible: area.actions.failureMessage !== ""
        symbol: "exclamationmark.circle"
        text: Lang.t(area.actions.failureMessage)
        colour: area.actions.failureIsWait ? Design.secondaryText : Design.destructive
        Accessible.name: area.actions.failureAccessibleName
    }
    NoticeLabel {
        objectName: "countdown"
        visible: area.actions.countdown !== ""
        text: area.actions.countdown
    }
    Text {
        textFormat: Text.PlainText
        objectName: "footer"
        visible: area.actions.footer !== ""
        width: area.width
        text: Lang.t(area.actions.footer)
        font: Design.caption
        color: Design.secondaryText
        wrapMode: Text.Wrap
    }

    // A notice: an optional symbol and a wrapping text, in the secondary style unless coloured.
    component NoticeLabel: Row {
        id: notice
        property string symbol
        property string text
        property color colour: Design.secondaryText
        property alias font: label.font
        width: area.width
        spacing: Design.spacing
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Icon {
            visible: notice.symbol !== ""
            y: 2
            symbol: notice.symbol
            size: 16
            color: notice.colour
            Accessible.ignored: true
        }
        Text {
            id: label
            textFormat: Text.PlainText
            width: notice.width - (notice.symbol !== "" ? 24 : 0)
            text: notice.text
            font: Design.secondary
            color: notice.colour
            wrapMode: Text.Wrap
        }
    }
}
