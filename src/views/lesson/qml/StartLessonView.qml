import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Captions
import Tarvex.Views.Lesson

// The start-lesson screen: the phase, the configuration form (audio input and caption languages
// from the preferences, the course and whether the text is saved, both for the next lesson
// only) and the action area. It keeps nothing itself: the form and the actions read the
// coordinator, the draft and the classroom service, and every change goes into the draft.
Item {
    id: screen
    required property StartLessonDraft draft
    required property StartLessonForm form
    required property StartLessonActions actions

    // The settings button; the main window switches to the settings screen.
    signal openSettings()

    readonly property real margin: form.sideMargin(width)

    Component.onCompleted: form.synchronize()

    Rectangle {
        anchors.fill: parent
        color: Design.readingSurface
    }

    Item {
        id: header
        x: screen.margin
        y: 32
        width: screen.width - 2 * screen.margin
        height: Math.max(titles.implicitHeight, capsule.visible ? capsule.implicitHeight : 0)
        PageHeader {
            id: titles
            width: parent.width - (capsule.visible ? capsule.implicitWidth + 24 : 0)
            title: Lang.t("开始课堂")
            subtitle: Lang.t("把课堂里的每句话，读得更清楚。")
        }
        StatusCapsule {
            id: capsule
            objectName: "phaseCapsule"
            anchors.right: parent.right
            visible: screen.form.showsPhase
            phaseTitle: screen.form.phaseTitle
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.topMargin: Design.spacingHuge
        anchors.bottom: parent.bottom
        width: screen.width
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Shown for as long as something is below the fold (the start button, in a small
        // window), not only while scrolling.
        ScrollBar.vertical: ScrollBar {
            objectName: "startScrollBar"
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                             : ScrollBar.AlwaysOff
        }

        Column {
            id: content
            x: screen.margin
            y: 24
            width: Math.min(860, scroller.width - 2 * screen.margin)
            spacing: Design.spacingExtraLarge

            ConfigurationForm {
                width: content.width
                enabled: screen.form.enabled
            }
            StartLessonActionArea {
                width: content.width
                actions: screen.actions
            }
        }
    }

    component ConfigurationForm: Column {
        id: configuration
        spacing: Design.spacingExtraLarge

        Item {
            width: configuration.width
            height: Math.max(sectionTitle.implicitHeight, settingsButton.implicitHeight)
            Text {
                id: sectionTitle
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("课堂配置")
                font: Design.sectionTitle
                color: Design.primaryText
                Accessible.role: Accessible.Heading
            }
            ActionButton {
                id: settingsButton
                objectName: "settingsButton"
                size: ActionButton.Medium
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("修改设置")
                symbol: "slider.horizontal.3"
                onClicked: screen.openSettings()
            }
        }

        Rectangle {
            id: setupBox
            width: configuration.width
            height: rows.implicitHeight + 48
            radius: Design.radiusLarge
            color: Design.faded(Design.stableSurface, 0.55)
            border.width: 1
            border.color: Design.faded(Design.primaryText, 0.06)
            Column {
                id: rows
                // The title column: 130 points, or as wide as the widest title where a title
                // would otherwise break in the middle (up to a third of the row).
                readonly property real titleWidth: Math.min(
                    Math.max(130, Math.ceil(Math.max(inputTitle.advanceWidth,
                                                     languageTitle.advanceWidth,
                                                     courseTitle.advanceWidth))),
                    Math.max(130, width / 3))
                x: 24
                y: 24
                width: setupBox.width - 48
                TextMetrics { id: inputTitle; font: Design.body; text: Lang.t("音频输入") }
                TextMetrics { id: languageTitle; font: Design.body; text: Lang.t("字幕语言") }
                TextMetrics { id: courseTitle; font: Design.body; text: Lang.t("课程") }
                SetupRow {
                    objectName: "inputRow"
                    title: "音频输入"
                    symbol: screen.form.inputSymbol
                    Text {
                        textFormat: Text.PlainText
                        objectName: "inputDescription"
                        width: parent.width
                        text: screen.form.inputDescription
                        font: Design.body
                        color: Design.primaryText
                        wrapMode: Text.Wrap
                    }
                }
                RowDivider {}
                SetupRow {
                    objectName: "languageRow"
                    title: "字幕语言"
                    symbol: "captions.bubble"
                    Text {
                        textFormat: Text.PlainText
                        objectName: "languageDescription"
                        width: parent.width
                        text: screen.form.languageDescription
                        font: Design.body
                        color: Design.primaryText
                        wrapMode: Text.Wrap
                    }
                }
                RowDivider {
                    visible: screen.form.hasCourses
                }
                SetupRow {
                    objectName: "courseRow"
                    visible: screen.form.hasCourses
                    title: "课程"
                    symbol: "text.book.closed"
                    CourseSelectionView {
                        width: parent.width
                        compact: true
                        directory: screen.draft.courses
                        selection: screen.draft.courseId
                        onChosen: id => screen.draft.courseId = id
                    }
                }
            }
        }

        Rectangle {
            width: configuration.width
            height: 1
            color: Design.separator
        }

        Column {
            width: configuration.width
            spacing: Design.spacing
            Row {
                width: parent.width
                spacing: Design.spacingLarge
                Text {
                    id: saveLabel
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - saveSwitch.width - 16)
                    text: Lang.t("保存本次文字记录")
                    font: Design.control
                    color: Design.primaryText
                    wrapMode: Text.Wrap
                }
                Switch {
                    id: saveSwitch
                    objectName: "saveTextSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: screen.draft.saveText
                    onToggled: screen.draft.saveText = checked
                    Accessible.name: saveLabel.text
                    padding: 0
                    indicator: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 24
                        radius: height / 2
                        opacity: saveSwitch.enabled ? 1 : 0.45
                        color: saveSwitch.checked ? Design.accent : Design.separator
                        border.width: Design.opaque || !saveSwitch.checked ? 1 : 0
                        border.color: Design.border
                        FocusRing {
                            objectName: "focusRing"
                            shown: saveSwitch.visualFocus
                            radius: parent.radius + 3
                        }
                        Rectangle {
                            x: saveSwitch.checked ? parent.width - width - 2 : 2
                            y: 2
                            width: parent.height - 4
                            height: width
                            radius: width / 2
                            color: Design.switchKnob
                            border.width: 1
                            border.color: Design.faded("black", 0.12)
                            Behavior on x { NumberAnimation { duration: 120 } }
                        }
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Lang.t("在这台 Mac 保留原文、译文和时间戳。")
                font: Design.secondary
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Lang.t("不保存音频。每堂默认开启，可在开始前关闭。")
                font: Design.secondary
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            width: configuration.width
            height: 1
            color: Design.separator
        }
    }

    // One row of the setup box: the symbol, the title in a fixed column and the content.
    component SetupRow: Item {
        id: row
        property string title
        property string symbol
        default property alias content: holder.data
        width: rows.width
        height: Math.max(32, holder.childrenRect.height, titleText.implicitHeight + 3)
        Icon {
            x: 3
            y: 3
            symbol: row.symbol
            size: 18
            color: Design.primaryText
        }
        Text {
            id: titleText
            textFormat: Text.PlainText
            x: 24 + 16
            y: 3
            width: rows.titleWidth
            text: Lang.t(row.title)
            font: Design.body
            color: Design.primaryText
            wrapMode: Text.Wrap
        }
        Item {
            id: holder
            x: 24 + 16 + rows.titleWidth + 16
            width: row.width - x
            height: childrenRect.height
        }
    }

    component RowDivider: Item {
        width: rows.width
        height: 25
        Rectangle {
            y: 12
            width: parent.width
            height: 1
            color: Design.separator
        }
    }
}
