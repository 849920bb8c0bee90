import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Lesson

// The classroom's audio-source picker: the lesson's current source with a small level meter, a
// menu of what this computer plays, the default microphone and every listed microphone, and
// under it what the source captures or why the last switch failed. It keeps no state: the
// caller sets `current` (an AudioCaptureRequest, or the classroom service's optional one),
// `enabled`, `changing` and `failure`, and performs the switch that `selected` asks for.
Column {
    id: picker
    // The AudioInputController.
    property QtObject audio
    property var current
    property bool enabled: true
    property bool changing: false
    property var failure
    // The widest the status line grows before it wraps.
    property real maximumWidth: 360

    signal selected(var request)

    // The text of one line of the sourceMenu.
    function lineText(entry) {
        if (entry.kind !== "route")
            return Lang.t(entry.title)
        const title = entry.titleIsKey ? Lang.t(entry.title) : entry.title
        return entry.detail ? title + " · " + entry.detail : title
    }

    spacing: Design.spacingSmall

    // Not called `menu`: inside a MenuItem that name is the item's own menu.
    AudioSourceMenu {
        id: sourceMenu
        audio: picker.audio
        current: picker.current
        enabled: picker.enabled
        changing: picker.changing
        failure: picker.failure
        onSelected: request => picker.selected(request)
    }

    readonly property string sourceTitle: sourceMenu.sourceTitleIsKey
                                          ? Lang.t(sourceMenu.sourceTitle)
                                          : sourceMenu.sourceTitle

    Button {
        id: control
        objectName: "audioSourceControl"
        enabled: sourceMenu.menuEnabled
        hoverEnabled: true
        leftPadding: Design.spacingMedium
        rightPadding: Design.spacingMedium
        topPadding: Design.spacingSmall
        bottomPadding: Design.spacingSmall
        font: Design.caption
        Accessible.name: Lang.t("课堂音源")
        Accessible.description: picker.sourceTitle
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: Lang.t("切换课堂音源，无需结束课堂")
        onClicked: sources.open()

        contentItem: Row {
            spacing: Design.spacing
            height: Math.max(24, implicitHeight)
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                visible: sourceMenu.changing
                running: visible
                width: 14
                height: 14
                padding: 0
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: !sourceMenu.changing
                symbol: sourceMenu.systemAudio ? "speaker.wave.2.fill" : "mic.fill"
                size: 14
                color: Design.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                objectName: "audioSourceTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 220)
                text: sourceMenu.changing ? Lang.t("正在切换…") : picker.sourceTitle
                font: Design.caption
                color: Design.primaryText
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Row {
                objectName: "levelMeter"
                anchors.verticalCenter: parent.verticalCenter
                visible: !sourceMenu.changing
                spacing: Design.spacingExtraSmall
                Accessible.ignored: true
                Repeater {
                    model: 4
                    delegate: Rectangle {
                        required property int index
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        height: 3 * index + 5
                        radius: width / 2
                        color: index < sourceMenu.litBars ? Design.success
                                                    : Design.faded(Design.secondaryText, 0.22)
                    }
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.down"
                size: 9
                color: Design.secondaryText
            }
        }

        background: Rectangle {
            implicitHeight: 24
            radius: height / 2
            color: !control.enabled ? Design.separator
                   : Design.faded(Design.primaryText, control.down ? 0.16 : control.hovered ? 0.11 : 0.07)
            border.width: 1
            border.color: Design.faded(Design.primaryText, control.enabled ? 0.35 : 0.15)
        }

        // Measures the menu's lines, so that the menu is as wide as its longest one. Asking for
        // each line's width leaves the metrics as they were: setting a text to measure would
        // change what the width binding reads while it runs.
        FontMetrics {
            id: metrics
            font.family: Design.body.family
            font.pixelSize: Design.body.pixelSize
            font.weight: Font.DemiBold
        }

        Menu {
            id: sources
            objectName: "audioSourceMenu"
            y: control.height
            // The entry under the pointer: a tint of the surface, so its text keeps reading.
            palette.highlight: Qt.tint(Design.stableSurface, Design.textSelection)
            palette.highlightedText: Design.primaryText
            width: {
                let widest = 160
                for (const entry of sourceMenu.entries)
                    widest = Math.max(widest, metrics.advanceWidth(picker.lineText(entry)))
                return Math.min(widest + 64, 480)
            }
            Repeater {
                model: sourceMenu.entries
                delegate: MenuItem {
                    id: entry
                    required property var modelData
                    text: picker.lineText(modelData)
                    enabled: modelData.kind === "route" && modelData.enabled
                    font.family: Design.body.family
                    font.pixelSize: Design.body.pixelSize
                    font.weight: modelData.kind === "section" ? Font.DemiBold : Font.Normal
                    icon.source: ""
                    onTriggered: sourceMenu.select(modelData.index)
                    contentItem: Row {
                        spacing: Design.spacing
                        Icon {
                            id: mark
                            anchors.verticalCenter: parent.verticalCenter
                            visible: modelData.kind === "route"
                            symbol: modelData.checked ? "checkmark.circle" : (modelData.symbol || "mic")
                            size: 14
                            color: modelData.checked ? Design.accent : Design.secondaryText
                        }
                        // A name longer than the widest menu ends in an ellipsis within the entry.
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, entry.availableWidth
                                            - (mark.visible ? mark.width + parent.spacing : 0))
                            text: entry.text
                            font: entry.font
                            elide: Text.ElideRight
                            color: modelData.kind === "route" && !modelData.checked
                                   && !entry.enabled ? Design.secondaryText
                                                     : Design.primaryText
                        }
                    }
                }
            }
        }
    }

    // What the current source captures, or why the last switch failed.
    Row {
        spacing: Design.spacingSmall
        Icon {
            visible: sourceMenu.failureMessage !== ""
            symbol: "exclamationmark.triangle"
            size: 14
            color: Design.warning
        }
        Text {
            textFormat: Text.PlainText
            objectName: "audioSourceStatus"
            width: Math.min(implicitWidth,
                            picker.maximumWidth - (sourceMenu.failureMessage !== "" ? 20 : 0))
            text: Lang.t(sourceMenu.failureMessage !== "" ? sourceMenu.failureMessage : sourceMenu.explanation)
            font: Design.caption
            color: sourceMenu.failureMessage !== "" ? Design.warning : Design.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
