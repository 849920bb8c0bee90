import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls
import Tarvex.Views.Settings

// The settings screen: reading and interface settings with a live preview, the lesson defaults
// with the input test, and the update section. Every control writes the preferences at once;
// there is nothing to save. From 880 points on the preview stands in a column of its own beside
// the settings; narrower, a compact preview follows the reading settings.
Item {
    id: screen
    required property SettingsViewModel model
    // The update section, which the application supplies (the update views sit above this
    // screen's layer); nothing is shown in its place when it is not given.
    property Component updateSection: null
    // Shows the lesson defaults at the top of the settings column until the user scrolls.
    property bool openAtLesson: false

    readonly property bool wide: model.isWide(width)
    readonly property real sidePadding: model.sidePadding(width)

    // The input devices are read again when the screen comes up; leaving it ends the input test.
    onVisibleChanged: visible ? model.screenShown() : model.screenHidden()
    Component.onCompleted: if (visible) model.screenShown()
    Component.onDestruction: model.screenHidden()

    Rectangle {
        anchors.fill: parent
        color: Design.readingSurface
    }

    PageHeader {
        id: header
        x: screen.sidePadding
        y: Design.narrowPagePadding
        width: screen.width - 2 * screen.sidePadding
        title: Lang.t("设置")
        subtitle: Lang.t("让字幕适合你的阅读习惯。")
    }

    Divider {
        id: headerDivider
        y: header.y + header.height + 24
        width: screen.width
    }

    Loader {
        id: body
        objectName: screen.wide ? "wideLayout" : "narrowLayout"
        anchors.top: headerDivider.bottom
        anchors.bottom: parent.bottom
        width: screen.width
        sourceComponent: screen.wide ? wideBody : narrowBody
    }

    Component {
        id: wideBody
        Item {
            Flickable {
                id: settingsScroller
                objectName: "settingsColumn"
                x: 48
                width: parent.width - 48 - 48 - 48 - 340
                height: parent.height
                contentWidth: width
                contentHeight: settingsColumn.implicitHeight + 64
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // In the gap beside the column, clear of the controls that reach its edge.
                ScrollBar.vertical: SideScrollBar {
                    view: settingsScroller
                    gap: Design.spacingSmall
                    onPressedChanged: screen.openAtLesson = false
                }
                onMovementStarted: screen.openAtLesson = false
                LessonScroll {
                    scroller: settingsScroller
                    top: settingsColumn.y + sections.y + wideLesson.y
                }
                FocusFollow { scroller: settingsScroller }
                Column {
                    id: settingsColumn
                    y: 32
                    width: settingsScroller.width
                    spacing: Design.spacingExtraLarge
                    Column {
                        id: sections
                        width: parent.width
                        spacing: Design.spacingHuge
                        ReadingSettings { width: parent.width }
                        Divider { width: parent.width }
                        AppearanceSettings { width: parent.width }
                        Divider { width: parent.width }
                        LessonSettings { id: wideLesson; width: parent.width; model: screen.model }
                        Divider { width: parent.width; visible: updates.active }
                        UpdateSlot { id: updates; width: parent.width }
                    }
                    StorageNote { width: parent.width }
                }
            }
            Flickable {
                id: previewScroller
                objectName: "previewColumn"
                x: parent.width - 48 - 340
                width: 340
                height: parent.height
                contentWidth: width
                contentHeight: fullPreview.implicitHeight + 64
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // The preview scrolls on its own, beside the settings: in a low window its bar,
                // in the margin at its side, stays shown for as long as part of it lies out of
                // view, since nothing else tells that there is more below.
                ScrollBar.vertical: SideScrollBar {
                    objectName: "previewScrollBar"
                    view: previewScroller
                    gap: (48 - width) / 2
                    policy: ScrollBar.AlwaysOn
                }
                ReadingPreview {
                    id: fullPreview
                    y: 32
                    width: previewScroller.width
                    model: screen.model
                }
            }
        }
    }

    Component {
        id: narrowBody
        Flickable {
            id: scroller
            objectName: "settingsColumn"
            contentWidth: width
            contentHeight: narrowColumn.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
                onPressedChanged: screen.openAtLesson = false
            }
            onMovementStarted: screen.openAtLesson = false
            LessonScroll {
                scroller: scroller
                top: narrowColumn.y + narrowLesson.y
            }
            FocusFollow { scroller: scroller }
            Column {
                id: narrowColumn
                x: 24
                y: 24
                width: scroller.width - 48
                spacing: Design.spacingExtraLarge
                ReadingSettings { width: parent.width }
                ReadingPreview { width: parent.width; model: screen.model; compact: true }
                Divider { width: parent.width }
                AppearanceSettings { width: parent.width }
                Divider { width: parent.width }
                LessonSettings { id: narrowLesson; width: parent.width; model: screen.model }
                Divider { width: parent.width; visible: narrowUpdates.active }
                UpdateSlot { id: narrowUpdates; width: parent.width }
                StorageNote { width: parent.width }
            }
        }
    }

    // Holds `scroller` at the lesson defaults (which start at `top` in its content) while
    // `openAtLesson` is set; the layout may still be settling when the screen appears.
    component LessonScroll: QtObject {
        required property Flickable scroller
        required property real top
        readonly property bool active: screen.openAtLesson
        readonly property real wanted: Math.max(0, Math.min(top - 16, scroller.contentHeight
                                                                      - scroller.height))
        function apply() {
            if (active)
                scroller.contentY = wanted
        }
        onActiveChanged: apply()
        onWantedChanged: apply()
        Component.onCompleted: apply()
    }

    // Scrolls `scroller` so that the control taking the keyboard focus in it is in view, with a
    // little room around it; a control taller than the view shows its top.
    component FocusFollow: Connections {
        required property Flickable scroller
        target: scroller.Window.window
        function onActiveFocusItemChanged() {
            const item = scroller.Window.activeFocusItem
            let ancestor = item ? item.parent : null
            while (ancestor && ancestor !== scroller.contentItem)
                ancestor = ancestor.parent
            if (!ancestor)
                return
            const room = 16
            const top = item.mapToItem(scroller.contentItem, 0, 0).y - room
            const bottom = top + item.height + 2 * room
            const lowest = Math.max(0, scroller.contentHeight - scroller.height)
            let wanted = scroller.contentY
            if (top < wanted || bottom - top > scroller.height)
                wanted = top
            else if (bottom > wanted + scroller.height)
                wanted = bottom - scroller.height
            wanted = Math.max(0, Math.min(wanted, lowest))
            if (wanted === scroller.contentY)
                return
            screen.openAtLesson = false
            scroller.contentY = wanted
        }
    }

    component UpdateSlot: Loader {
        objectName: "updateSection"
        active: screen.updateSection !== null
        sourceComponent: screen.updateSection
        height: item ? item.implicitHeight : 0
        onLoaded: item.width = Qt.binding(() => width)
    }

    component StorageNote: Text {
        textFormat: Text.PlainText
        objectName: "localStorageNote"
        text: Lang.t("选择会保留在本机。开始课堂才会将所选音频发送至字幕服务，不保存音频。")
        font: Design.caption
        color: Design.secondaryText
        wrapMode: Text.Wrap
    }

    component ReadingSettings: Column {
        objectName: "readingSettings"
        spacing: Design.spacingLarge

        SectionHeading {
            title: "字幕阅读"
            symbol: "textformat.size"
        }
        RowLayout {
            width: parent.width
            spacing: Design.spacingMedium
            RowLabel {
                objectName: "rowLabel"
                title: "显示内容"
                labelWidth: screen.model.rowLabelWidth
            }
            SettingsChoiceGroup {
                objectName: "displayChoice"
                Layout.fillWidth: true
                choices: [0, 1, 2]
                titles: [Lang.t("双语"), Lang.t("原文"), Lang.t("译文")]
                label: Lang.t("显示内容")
                selection: screen.model.captionDisplay
                onChosen: value => screen.model.captionDisplay = value
            }
        }
        Divider { width: parent.width }
        SliderRow {
            objectName: "sourceFontRow"
            width: parent.width
            title: "原文字号"
            labelWidth: screen.model.rowLabelWidth
            from: 16
            to: 40
            value: screen.model.sourceFontSize
            valueText: screen.model.sourceFontText
            onMoved: value => screen.model.moveSourceFontSize(value)
        }
        Divider { width: parent.width }
        SliderRow {
            objectName: "translationFontRow"
            width: parent.width
            title: "译文字号"
            labelWidth: screen.model.rowLabelWidth
            from: 16
            to: 40
            value: screen.model.translationFontSize
            valueText: screen.model.translationFontText
            onMoved: value => screen.model.moveTranslationFontSize(value)
        }
        Divider { width: parent.width }
        SliderRow {
            objectName: "transparencyRow"
            width: parent.width
            title: "背景透明度"
            labelWidth: screen.model.rowLabelWidth
            // Only as far as the panel's backdrop may fade: its opacity stays at 0.4 or more.
            from: 0
            to: 0.6
            value: screen.model.transparency
            valueText: screen.model.transparencyText
            onMoved: value => screen.model.moveTransparency(value)
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: Lang.t("仅调整悬浮背景，文字始终清晰。桌面开启高对比度时使用稳定背景。")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }

    component AppearanceSettings: Column {
        objectName: "appearanceSettings"
        spacing: Design.spacingLarge

        SectionHeading {
            title: "界面"
            symbol: "circle.lefthalf.filled"
        }
        RowLayout {
            width: parent.width
            spacing: Design.spacingMedium
            RowLabel {
                title: "外观"
                labelWidth: screen.model.rowLabelWidth
            }
            SettingsChoiceGroup {
                objectName: "appearanceChoice"
                Layout.fillWidth: true
                choices: [0, 1, 2]
                titles: [Lang.t("跟随系统"), Lang.t("浅色"), Lang.t("深色")]
                label: Lang.t("外观")
                selection: screen.model.appearance
                onChosen: value => screen.model.appearance = value
            }
        }
        Divider { width: parent.width }
        RowLayout {
            width: parent.width
            spacing: Design.spacingMedium
            Text {
                textFormat: Text.PlainText
                text: Lang.t("界面语言")
                font: Design.control
                color: Design.primaryText
            }
            Picker {
                objectName: "languagePicker"
                Layout.preferredWidth: 200
                // The languages' own names, whatever the interface speaks.
                model: ["English", "简体中文"]
                currentIndex: screen.model.interfaceLanguage
                Accessible.name: Lang.t("界面语言")
                onActivated: index => screen.model.interfaceLanguage = index
            }
            Item { Layout.fillWidth: true }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: Lang.t("立即应用，与课堂原文和字幕语言无关。")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
