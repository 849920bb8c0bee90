import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Settings

// The defaults the next lesson starts with (audio input, microphone, languages) and the input
// test. Locked while a lesson is under way, and while the test is stopping.
Column {
    id: section
    required property SettingsViewModel model

    spacing: Design.spacingExtraLarge

    SectionHeading {
        title: "下一堂课堂"
        symbol: "waveform"
    }

    Row {
        objectName: "lockNotice"
        visible: section.model.locked
        width: section.width
        spacing: Design.spacing
        Icon {
            symbol: "lock"
            size: 14
            color: Design.secondaryText
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width - 22
            text: Lang.t("课堂进行中。请结束课堂后修改音频和字幕设置。")
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }

    Column {
        objectName: "lessonControls"
        width: section.width
        spacing: Design.spacingExtraLarge
        enabled: section.model.lessonControlsEnabled
        opacity: enabled ? 1 : 0.55

        // The audio input.
        Column {
            width: parent.width
            spacing: Design.spacingMedium

            Text {
                textFormat: Text.PlainText
                text: Lang.t("音频来源")
                font: Design.body
                color: Design.primaryText
            }
            SettingsChoiceGroup {
                objectName: "inputChoice"
                width: Math.min(parent.width, 320)
                choices: [0, 1]
                titles: [Lang.t("麦克风"), Lang.t("系统音频")]
                label: Lang.t("音频来源")
                selection: section.model.input
                onChosen: value => section.model.chooseInput(value)
            }

            Column {
                visible: section.model.input === 1
                width: parent.width
                spacing: Design.spacingMedium
                Row {
                    spacing: Design.spacing
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "speaker.wave.2"
                        size: 16
                        color: Design.secondaryText
                        Accessible.ignored: true
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: Lang.t("系统声音")
                        font: Design.body
                        color: Design.secondaryText
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: Lang.t("系统音频需要屏幕与系统音频录制权限。仅处理声音，不保存或传输屏幕画面。")
                    font: Design.caption
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
            }

            Column {
                visible: section.model.input === 0
                width: parent.width
                spacing: Design.spacingMedium
                RowLayout {
                    width: parent.width
                    spacing: Design.spacingMedium
                    Text {
                        textFormat: Text.PlainText
                        text: Lang.t("输入设备")
                        font: Design.control
                        color: Design.primaryText
                        wrapMode: Text.Wrap
                        Layout.preferredWidth: section.model.rowLabelWidth
                    }
                    Picker {
                        objectName: "microphonePicker"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 420
                        model: section.model.microphoneTitles
                        currentIndex: section.model.microphoneIndex
                        Accessible.name: Lang.t("输入设备")
                        onActivated: index => section.model.chooseMicrophone(index)
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "deviceNote"
                    visible: text !== ""
                    width: parent.width
                    text: section.model.deviceNote === "" ? "" : Lang.t(section.model.deviceNote)
                    font: Design.caption
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
            }

            // The input test.
            Column {
                width: parent.width
                spacing: Design.spacing

                RowLayout {
                    width: parent.width
                    spacing: Design.spacingMedium
                    ActionButton {
                        objectName: "testButton"
                        text: Lang.t(section.model.testButtonTitle)
                        tint: Design.primaryText
                        enabled: section.model.testButtonEnabled
                        onClicked: section.model.pressTestButton()
                    }
                    ProgressBar {
                        id: meter
                        objectName: "meter"
                        from: 0
                        to: 1
                        value: section.model.meterLevel
                        Layout.preferredWidth: 140
                        Layout.maximumWidth: 140
                        Layout.alignment: Qt.AlignVCenter
                        Accessible.name: Lang.t("输入音量")
                        Accessible.description: section.model.meterValueText
                        background: Rectangle {
                            implicitHeight: 6
                            radius: Design.radiusSmall
                            color: Design.separator
                        }
                        contentItem: Item {
                            implicitHeight: 6
                            Rectangle {
                                width: meter.visualPosition * parent.width
                                height: parent.height
                                radius: Design.radiusSmall
                                color: Design.accent
                            }
                        }
                    }
                    BusyIndicator {
                        objectName: "testActivity"
                        visible: section.model.showsActivity
                        running: visible
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        palette.dark: Design.secondaryText
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "testStatus"
                    width: parent.width
                    text: Lang.t(section.model.statusMessage)
                    font: Design.caption
                    color: section.model.statusIsFailure ? Design.destructive : Design.secondaryText
                    wrapMode: Text.Wrap
                }

                Row {
                    spacing: Design.spacingMedium
                    ActionButton {
                        objectName: "recheckLink"
                        role: ActionButton.Link
                        size: ActionButton.Small
                        text: Lang.t("重新检查")
                        enabled: section.model.recheckEnabled
                        onClicked: section.model.recheck()
                    }
                    ActionButton {
                        objectName: "systemSettingsLink"
                        role: ActionButton.Link
                        size: ActionButton.Small
                        visible: section.model.offersSystemSettings
                        text: Lang.t("打开系统设置")
                        onClicked: section.model.openSystemSettings()
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: Lang.t("输入测试仅在本机处理音频，并在 60 秒后自动停止；开始课堂才会连接字幕服务。")
                    font: Design.caption
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }

        // The lesson languages.
        Column {
            width: parent.width
            spacing: Design.spacingMedium
            Repeater {
                model: [{ title: "原文语言", source: true }, { title: "字幕语言", source: false }]
                delegate: RowLayout {
                    required property var modelData
                    width: parent.width
                    spacing: Design.spacingMedium
                    Text {
                        textFormat: Text.PlainText
                        text: Lang.t(modelData.title)
                        font: Design.control
                        color: Design.primaryText
                        wrapMode: Text.Wrap
                        Layout.preferredWidth: section.model.rowLabelWidth
                    }
                    Picker {
                        objectName: modelData.source ? "sourceLanguagePicker"
                                                     : "targetLanguagePicker"
                        Layout.preferredWidth: 200
                        model: section.model.languageKeys().map(key => Lang.t(key))
                        currentIndex: modelData.source ? section.model.sourceLanguage
                                                       : section.model.targetLanguage
                        Accessible.name: Lang.t(modelData.title)
                        onActivated: index => {
                            if (modelData.source)
                                section.model.sourceLanguage = index
                            else
                                section.model.targetLanguage = index
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
