import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Library

// The export sheet of one record: format, content and timestamps, then the file is made and
// the desktop's save dialog (which the sheet's model shows) offers the name the exporter
// proposed. Cancelling or a failure is shown here and the sheet stays open for another attempt;
// a saved file closes it.
ModalDialog {
    id: popup
    required property RecordExportSheetModel sheet
    signal dismissed()

    // Closing the sheet abandons a running preparation; while the save dialog is up it stays.
    closePolicy: sheet.savePresented ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: 460
    padding: Design.spacingHuge

    Component.onCompleted: open()
    onClosed: {
        sheet.cancelPreparation()
        dismissed()
    }

    contentItem: Column {
        spacing: Design.spacingExtraLarge

        Column {
            width: popup.availableWidth
            spacing: Design.spacing
            Text {
                textFormat: Text.PlainText
                objectName: "sheetTitle"
                width: parent.width
                text: Lang.t("导出课堂记录")
                font: Design.pageTitle
                color: Design.primaryText
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Text {
                textFormat: Text.PlainText
                objectName: "sheetRecordTitle"
                width: parent.width
                text: popup.sheet.recordTitle
                font: Design.secondary
                color: Design.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }

        Grid {
            objectName: "exportForm"
            enabled: popup.sheet.formEnabled
            columns: 2
            columnSpacing: 16
            rowSpacing: 12
            verticalItemAlignment: Grid.AlignVCenter
            FormLabel { text: Lang.t("文件格式") }
            // Tarvex's own text: the entries are the format names and table texts.
            ComboBox {
                id: formatPicker
                objectName: "formatPicker"
                popup: DropDownList {
                    control: formatPicker
                }
                width: 220
                font: Design.control
                model: ["TXT", "Markdown", "PDF"]
                currentIndex: popup.sheet.format
                onActivated: index => popup.sheet.format = index
                Accessible.name: Lang.t("文件格式")
            }
            FormLabel { text: Lang.t("导出内容") }
            // Tarvex's own text: the entries are the format names and table texts.
            ComboBox {
                id: contentPicker
                objectName: "contentPicker"
                popup: DropDownList {
                    control: contentPicker
                }
                width: 220
                font: Design.control
                model: [Lang.t("双语"), Lang.t("原文"), Lang.t("译文")]
                currentIndex: popup.sheet.content
                onActivated: index => popup.sheet.content = index
                Accessible.name: Lang.t("导出内容")
            }
            FormLabel { text: Lang.t("包含时间戳") }
            Switch {
                objectName: "timestampsToggle"
                checked: popup.sheet.includesTimestamps
                onToggled: popup.sheet.includesTimestamps = checked
                Accessible.name: Lang.t("包含时间戳")
            }
        }

        Text {
            textFormat: Text.PlainText
            width: popup.availableWidth
            text: Lang.t("仅导出已保存的文字快照，在本机生成文件。")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }

        Row {
            objectName: "failureStatus"
            visible: popup.sheet.failureText !== ""
            width: popup.availableWidth
            spacing: Design.spacing
            Icon {
                symbol: "exclamationmark.triangle"
                size: 16
                color: Design.destructive
            }
            Text {
                textFormat: Text.PlainText
                objectName: "failureText"
                width: parent.width - 24
                text: Lang.t(popup.sheet.failureText)
                font: Design.secondary
                color: Design.destructive
                wrapMode: Text.Wrap
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "cancelledStatus"
            visible: popup.sheet.failureText === "" && popup.sheet.cancelled
            width: popup.availableWidth
            text: Lang.t("已取消导出，未保存文件。")
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }

        Item {
            width: popup.availableWidth
            height: Math.max(progress.implicitHeight, buttons.implicitHeight)
            Row {
                id: progress
                objectName: "preparingStatus"
                visible: popup.sheet.preparing
                anchors.verticalCenter: parent.verticalCenter
                spacing: Design.spacing
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    BusyIndicator {
                        anchors.centerIn: parent
                        scale: 18 / implicitWidth
                        running: progress.visible
                        palette.dark: Design.secondaryText
                        palette.text: Design.secondaryText
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: Lang.t("正在生成文件…")
                    font: Design.secondary
                    color: Design.secondaryText
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Design.spacingMedium
                ActionButton {
                    objectName: "sheetCancelButton"
                    text: Lang.t("取消")
                    tint: Design.secondaryText
                    enabled: !popup.sheet.savePresented
                    onClicked: popup.sheet.cancel()
                }
                ActionButton {
                    objectName: "chooseLocationButton"
                    role: ActionButton.Primary
                    text: Lang.t("选择保存位置…")
                    enabled: popup.sheet.canPrepare
                    onClicked: popup.sheet.prepare()
                }
            }
        }
    }

    // The default answer of the sheet, and the cancel key when no save dialog is up.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: popup.opened && popup.sheet.canPrepare
        onActivated: popup.sheet.prepare()
    }

    component FormLabel: Text {
        textFormat: Text.PlainText
        font: Design.control
        color: Design.primaryText
    }
}
