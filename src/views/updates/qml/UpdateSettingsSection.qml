import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Updates

// The software-update section of the settings screen: the running version, automatic checks,
// the last check, what the updater can do here and a check button.
ColumnLayout {
    id: section
    required property UpdateController controller

    spacing: Design.spacingMedium

    // "Dec 16, 2026, 10:05 AM" or "2026年12月16日 上午 10:05", in the local time zone: the
    // pattern itself is a text of the tables.
    function checkedText(date) {
        return date.toLocaleString(Qt.locale(Lang.chinese ? "zh_CN" : "en_US"),
                                   Lang.t("yyyy年M月d日 AP h:mm"))
    }

    Text {
        textFormat: Text.PlainText
        text: Lang.t("软件更新")
        font: Design.headline
        color: Design.primaryText
        Layout.fillWidth: true
        elide: Text.ElideRight
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Design.spacing
        Text {
            textFormat: Text.PlainText
            text: Lang.t("当前版本")
            font: Design.body
            color: Design.primaryText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            objectName: "currentVersion"
            text: controller.currentVersion
            font: Design.secondary
            color: Design.secondaryText
        }
    }

    Switch {
        id: toggle
        objectName: "automaticChecks"
        Layout.fillWidth: true
        text: Lang.t("自动检查更新")
        checked: controller.automaticChecks
        enabled: controller.isAvailable
        font: Design.body
        padding: 0
        onToggled: controller.setAutomaticChecks(checked)
        Accessible.name: text

        // The label leads and the switch trails, as the other rows of the settings read.
        contentItem: Text {
            textFormat: Text.PlainText
            text: toggle.text
            font: toggle.font
            color: toggle.enabled ? Design.primaryText : Design.secondaryText
            verticalAlignment: Text.AlignVCenter
            rightPadding: toggle.indicator.width + Design.spacing
            elide: Text.ElideRight
        }
        indicator: Rectangle {
            implicitWidth: 38
            implicitHeight: 22
            x: toggle.width - width
            y: (toggle.height - height) / 2
            radius: height / 2
            opacity: toggle.enabled ? 1 : 0.5
            color: toggle.checked ? Design.accent : Design.separator
            border.width: toggle.visualFocus ? 2 : (Design.increasedContrast ? 1 : 0)
            border.color: toggle.visualFocus ? Design.accent : Design.border
            Rectangle {
                width: 18
                height: 18
                radius: width / 2
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: Design.switchKnob
                border.width: 1
                border.color: Design.border
            }
        }
    }

    RowLayout {
        visible: !isNaN(controller.lastChecked.getTime())
        Layout.fillWidth: true
        spacing: Design.spacing
        Text {
            textFormat: Text.PlainText
            text: Lang.t("上次检查")
            font: Design.body
            color: Design.primaryText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            objectName: "lastChecked"
            text: parent.visible ? section.checkedText(controller.lastChecked) : ""
            font: Design.secondary
            color: Design.secondaryText
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Design.spacing
        Text {
            textFormat: Text.PlainText
            objectName: "status"
            text: controller.hasUpdate ? Lang.t("有新版本")
                                       : controller.isAvailable ? Lang.t("下载和安装需要你确认")
                                                                : Lang.t("等待发行验收")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ActionButton {
            objectName: "checkButton"
            size: ActionButton.Small
            text: Lang.t("检查更新…")
            enabled: !controller.installing
            onClicked: controller.check()
        }
    }
}
