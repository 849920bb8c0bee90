import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Library

// The records screen: a header with the refresh button, the failure and cloud banners, then the
// records list beside the detail of the selected record; the confirmations and the export sheet
// open over it. A confirmation's acting button is on only while its answer would be carried
// out; while it is off, the note says why and the confirmation waits.
Item {
    id: screen
    required property RecordsViewModel model
    // The empty list's start button: the main window shows the lesson screen.
    signal startLessonRequested()

    Component.onCompleted: if (visible) model.appear()
    onVisibleChanged: visible ? model.appear() : model.disappear()
    // The main window unloads the screen rather than hiding it when another is chosen.
    Component.onDestruction: if (model) model.disappear()

    Rectangle {
        anchors.fill: parent
        color: Design.readingSurface
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Design.narrowPagePadding
            spacing: Design.spacingMedium
            PageHeader {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                title: Lang.t("课堂记录")
                subtitle: Lang.t("先保存在本机，所选文字可手动上传并跨设备阅读。")
            }
            Item {
                objectName: "busyIndicator"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Design.spacing
                visible: screen.model.busy
                implicitWidth: 20
                implicitHeight: 20
                Accessible.role: Accessible.Indicator
                Accessible.name: Lang.t("正在读取记录…")
                BusyIndicator {
                    anchors.centerIn: parent
                    scale: 20 / implicitWidth
                    running: parent.visible
                    palette.dark: Design.secondaryText
                    palette.text: Design.secondaryText
                }
            }
            ActionButton {
                objectName: "refreshButton"
                Layout.alignment: Qt.AlignTop
                symbol: "arrow.clockwise"
                tint: Design.accent
                leftPadding: (implicitWidth - 16) / 2
                rightPadding: leftPadding
                implicitWidth: 36
                Accessible.name: Lang.t("刷新记录")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: Lang.t("刷新记录")
                onClicked: screen.model.refreshAll()
            }
        }

        Divider {}

        Banner {
            objectName: "failureBanner"
            visible: screen.model.failureText !== ""
            symbol: "exclamationmark.triangle"
            symbolColor: Design.destructive
            message: Lang.t(screen.model.failureText)
            retryEnabled: screen.model.retryEnabled
            onRetry: screen.model.retry()
        }
        Divider { visible: screen.model.failureText !== "" }

        Banner {
            objectName: "cloudBanner"
            visible: screen.model.cloudNotice !== ""
            symbol: "icloud.slash"
            symbolColor: Design.secondaryText
            message: Lang.t(screen.model.cloudNotice)
            retryEnabled: screen.model.cloudRetryEnabled
            onRetry: screen.model.retryCloud()
        }
        Divider { visible: screen.model.cloudNotice !== "" }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            RecordList {
                objectName: "recordList"
                Layout.fillHeight: true
                Layout.preferredWidth: Math.max(240, Math.min(300, screen.width * 0.3))
                model: screen.model
                onStartLessonRequested: screen.startLessonRequested()
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: Design.separator
            }
            RecordDetail {
                objectName: "recordDetail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: screen.model
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Design.separator
    }

    // A line of trouble with its retry button.
    component Banner: RowLayout {
        id: banner
        property string symbol
        property color symbolColor
        property string message
        property bool retryEnabled: true
        signal retry()
        Layout.fillWidth: true
        Layout.margins: Design.spacingLarge
        spacing: Design.spacingMedium
        Icon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Design.spacingExtraSmall
            symbol: banner.symbol
            size: 16
            color: banner.symbolColor
        }
        Text {
            textFormat: Text.PlainText
            objectName: "bannerText"
            Layout.fillWidth: true
            text: banner.message
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
        ActionButton {
            objectName: "bannerRetry"
            text: Lang.t("重试")
            tint: Design.accent
            enabled: banner.retryEnabled
            onClicked: banner.retry()
        }
    }

    RecordAlert {
        objectName: "renameAlert"
        readonly property bool wanted: screen.model.alert === RecordsViewModel.Alert.rename
        parent: Overlay.overlay
        title: Lang.t("修改记录名称")
        message: Lang.t("名称最多 200 个字符。")
        fieldLabel: Lang.t("记录名称")
        fieldText: screen.model.newTitle
        onFieldEdited: text => screen.model.newTitle = text
        confirmLabel: Lang.t("保存名称")
        confirmEnabled: screen.model.alertConfirmEnabled
        note: Lang.t(screen.model.alertNote)
        onWantedChanged: wanted ? open() : close()
        onConfirmed: screen.model.confirmAlert()
        onDismissed: screen.model.dismissAlert()
    }

    RecordAlert {
        objectName: "deleteAlert"
        readonly property bool wanted: screen.model.alert === RecordsViewModel.Alert.remove
        parent: Overlay.overlay
        title: Lang.t("删除本机副本？")
        message: Lang.t("“%@”及其全部文字片段将从这台 Mac 删除，云端记录和其他设备不受影响。",
                        [screen.model.alertRecordTitle])
        confirmLabel: Lang.t("删除本机副本")
        confirmEnabled: screen.model.alertConfirmEnabled
        note: Lang.t(screen.model.alertNote)
        destructive: true
        onWantedChanged: wanted ? open() : close()
        onConfirmed: screen.model.confirmAlert()
        onDismissed: screen.model.dismissAlert()
    }

    RecordAlert {
        objectName: "cloudDeleteAlert"
        readonly property bool wanted: screen.model.alert === RecordsViewModel.Alert.cloudRemove
        parent: Overlay.overlay
        title: Lang.t("从云端删除这堂记录？")
        message: Lang.t("所有设备的云列表将移除此记录。这台 Mac 已保存的文字会保留为本机副本。")
        confirmLabel: Lang.t("从云端删除")
        confirmEnabled: screen.model.alertConfirmEnabled
        note: Lang.t(screen.model.alertNote)
        destructive: true
        onWantedChanged: wanted ? open() : close()
        onConfirmed: screen.model.confirmAlert()
        onDismissed: screen.model.dismissAlert()
    }

    // Answered only by one of its two buttons. The conflict, and so the alert, goes once the
    // answer is taken; while no answer could be carried out (an update installing, another
    // cloud operation running) both buttons are off and the note says why.
    RecordAlert {
        objectName: "conflictAlert"
        readonly property bool wanted: screen.model.renameConflict
        parent: Overlay.overlay
        title: Lang.t("名称在另一台设备上已修改")
        message: screen.model.renameConflictTitle
        cancelLabel: Lang.t("保留云端名称")
        confirmLabel: Lang.t("提交我的名称")
        cancelEnabled: screen.model.renameAnswerEnabled
        confirmEnabled: screen.model.renameAnswerEnabled
        note: Lang.t(screen.model.renameAnswerNote)
        closePolicy: Popup.NoAutoClose
        onWantedChanged: wanted ? open() : close()
        onCancelPressed: screen.model.keepCloudName()
        onConfirmed: screen.model.submitMyName()
    }

    Loader {
        objectName: "exportSheetLoader"
        active: screen.model.exportSheet !== null
        sourceComponent: RecordExportSheet {
            parent: Overlay.overlay
            sheet: screen.model.exportSheet
            onDismissed: screen.model.closeExport()
        }
    }
}
