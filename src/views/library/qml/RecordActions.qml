import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Captions
import Tarvex.Views.Library

// The actions on the shown record: rename, copy, export and word look-up, then the cloud menu
// and delete at the trailing edge. Compact, the labelled buttons show their symbols only and
// keep their names for assistive technologies.
RowLayout {
    id: bar
    required property RecordsViewModel model
    property bool compact: false

    spacing: Design.spacingMedium

    BarButton {
        objectName: "renameButton"
        name: Lang.t("改名")
        symbol: "pencil"
        tooltip: Lang.t("改名")
        enabled: bar.model.renameEnabled
        onClicked: bar.model.requestRename()
    }
    BarButton {
        objectName: "copyButton"
        name: Lang.t("复制全文")
        symbol: "doc.on.doc"
        tooltip: Lang.t("复制全文")
        enabled: bar.model.copyEnabled
        onClicked: bar.model.copyAll()
    }
    BarButton {
        objectName: "exportButton"
        name: Lang.t("导出")
        symbol: "square.and.arrow.up"
        tooltip: Lang.t("导出课堂记录")
        enabled: bar.model.exportEnabled
        onClicked: bar.model.requestExport()
    }
    LookupKeyboardButton {
        objectName: "lookupButton"
        visible: bar.model.showsLookupButton
        lookup: bar.model.lookup
    }
    Item {
        Layout.fillWidth: true
    }
    BarButton {
        id: cloudButton
        objectName: "cloudMenuButton"
        name: Lang.t("云端记录操作")
        iconOnly: true
        symbol: "icloud"
        tooltip: Lang.t(bar.model.cloudMenuTooltip)
        enabled: bar.model.cloudMenuEnabled
        onClicked: cloudMenu.open()

        Menu {
            id: cloudMenu
            objectName: "cloudMenu"
            // Under the button, its trailing edge on the button's, and never past the window.
            x: cloudButton.width - width
            y: cloudButton.height
            margins: Design.spacing
            MenuEntry {
                objectName: "uploadEntry"
                shown: bar.model.offersUpload
                text: Lang.t("上传到云端")
                symbol: "icloud.and.arrow.up"
                onTriggered: bar.model.upload(false)
            }
            MenuEntry {
                objectName: "downloadEntry"
                shown: bar.model.offersDownload
                text: Lang.t("保存本机副本")
                symbol: "icloud.and.arrow.down"
                onTriggered: bar.model.download()
            }
            MenuEntry {
                objectName: "cloudDeleteEntry"
                shown: bar.model.offersCloudDelete
                text: Lang.t("从云端删除")
                symbol: "trash"
                destructive: true
                onTriggered: bar.model.requestCloudDelete()
            }
            MenuEntry {
                objectName: "uploadAsNewEntry"
                shown: bar.model.offersUploadAsNew
                text: Lang.t("作为新记录上传")
                onTriggered: bar.model.upload(true)
            }
        }
    }
    BarButton {
        objectName: "deleteButton"
        name: Lang.t("删除记录")
        iconOnly: true
        symbol: "trash"
        tooltip: Lang.t(bar.model.deleteTooltip)
        enabled: bar.model.deleteEnabled
        onClicked: bar.model.requestDelete()
    }

    // A button of the bar: its name, shown unless it shows its symbol only, and its help.
    component BarButton: ActionButton {
        id: action
        property string name
        property string tooltip
        property bool iconOnly: bar.compact
        text: iconOnly ? "" : name
        tint: Design.accent
        leftPadding: iconOnly ? 10 : Design.spacingLarge
        rightPadding: iconOnly ? 10 : Design.spacingLarge
        // The capsule's own minimum is for labelled buttons; a symbol alone needs less.
        implicitWidth: iconOnly ? 16 + leftPadding + rightPadding
                                : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                           implicitContentWidth + leftPadding + rightPadding)
        Accessible.name: name
        // A disabled button still explains itself, as the delete button must.
        ToolTip.visible: hoverArea.containsMouse
        ToolTip.delay: 600
        // Tarvex's own text: every button of the bar is given a table text.
        ToolTip.text: tooltip
        MouseArea {
            id: hoverArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
    }

    // An entry present only under its condition; an absent one takes no room.
    component MenuEntry: MenuItem {
        id: entry
        property bool shown: true
        property string symbol
        property bool destructive: false
        visible: shown
        height: shown ? implicitHeight : 0
        font: Design.control
        contentItem: Row {
            spacing: Design.spacing
            leftPadding: Design.spacingSmall
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: entry.symbol !== ""
                symbol: entry.symbol
                size: 16
                color: entry.destructive ? Design.destructive : Design.primaryText
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: entry.destructive ? Design.destructive : Design.primaryText
            }
        }
    }
}
