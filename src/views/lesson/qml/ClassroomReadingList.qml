import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Captions
import Tarvex.Views.Lesson

// The classroom's reading list: one row per caption (its clock time, its source words for look-up,
// its translation and how far it is confirmed), built lazily, following the newest caption until
// the user scrolls back. The list tells the model's ReadingFollow what the user does and where the
// content's edges are, and does what it decides; the list's own scrolls are never reported as the
// user's.
Item {
    id: reading
    required property ClassroomViewModel model
    property real inset: 24

    readonly property QtObject follow: model.follow
    readonly property QtObject rows: model.rows

    // Lines a wheel notch moves, as the desktop's scroll views do.
    readonly property real wheelStep: 60

    function report() {
        if (!list.footerItem)
            return
        // Both edges measured from the top of the visible area.
        const top = list.originY - list.contentY
        const bottom = list.footerItem.y + 1 - list.contentY
        reading.follow.reportBounds(top, bottom, list.height)
    }

    // The row at the top edge of the visible area is the one being read.
    function rememberReadRow() {
        const row = list.indexAt(list.width / 2, list.contentY + 1)
        const item = row >= 0 ? list.itemAtIndex(row) : null
        reading.follow.setAnchor(item ? reading.rows.idAt(row) : "",
                                 item ? item.y - list.contentY : 0)
    }

    // Text above the read row grew or shrank: move with it.
    function keepReadRow() {
        const id = reading.follow.anchorID
        if (reading.follow.following || id === "")
            return
        const item = list.itemAtIndex(reading.rows.rowOf(id))
        if (!item)
            return
        const shift = reading.follow.anchorCorrection(id, item.y - list.contentY)
        if (shift !== 0)
            list.contentY += shift
    }

    // Set while the list moves to its end. Moving reports the new bounds, and a report can ask to
    // move to the end again before the rows below have their final heights; that request is the
    // one already being served, and answering it from inside would nest without end.
    property bool movingToLatest: false

    function scrollToLatest() {
        if (reading.movingToLatest)
            return
        reading.movingToLatest = true
        list.positionViewAtEnd()
        report()
        reading.movingToLatest = false
    }

    function wheel(event) {
        event.accepted = true
        if (reading.follow.pinned)
            return
        const delta = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                               : event.angleDelta.y / 120 * reading.wheelStep
        const lowest = list.originY
        const highest = Math.max(lowest, list.originY + list.contentHeight - list.height)
        reading.follow.userScrollBegan()
        list.contentY = Math.max(lowest, Math.min(highest, list.contentY - delta))
        rememberReadRow()
        reading.follow.userScrollEnded()
    }

    Connections {
        target: reading.follow
        function onScrollToLatest() {
            reading.scrollToLatest()
        }
        function onScrollToRow(segmentID) {
            const row = reading.rows.rowOf(segmentID)
            if (row >= 0)
                list.positionViewAtIndex(row, ListView.Center)
        }
    }
    Connections {
        target: reading.rows
        function onDataChanged() {
            reading.keepReadRow()
        }
        function onRowsInserted() {
            reading.keepReadRow()
        }
    }

    Binding {
        target: reading.follow
        property: "trailingInset"
        value: reading.inset
    }

    ListView {
        id: list
        objectName: "readingScroller"
        anchors.fill: parent
        clip: true
        model: reading.rows
        // Rows carry their own spacing, so that rows with nothing to show take no room.
        spacing: 0
        cacheBuffer: 800
        interactive: !reading.follow.pinned
        boundsBehavior: Flickable.StopAtBounds
        // The list's own scrolls go to the end at once, never animated.
        highlightFollowsCurrentItem: false

        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: ScrollBar.AsNeeded
            enabled: !reading.follow.pinned
            onPressedChanged: {
                if (pressed) {
                    reading.follow.userScrollBegan()
                } else {
                    reading.rememberReadRow()
                    reading.follow.userScrollEnded()
                }
            }
        }

        onMovementStarted: reading.follow.userScrollBegan()
        onMovementEnded: {
            reading.rememberReadRow()
            reading.follow.userScrollEnded()
        }
        onContentYChanged: reading.report()
        onOriginYChanged: reading.report()
        onHeightChanged: reading.report()
        onContentHeightChanged: {
            reading.keepReadRow()
            reading.report()
        }
        Component.onCompleted: reading.scrollToLatest()

        header: Item {
            width: list.width
            height: reading.inset + (placeholder.visible ? placeholder.height + 24 : 0)
            Text {
                id: placeholder
                textFormat: Text.PlainText
                objectName: "readingPlaceholder"
                x: reading.inset
                y: reading.inset
                width: list.width - 2 * reading.inset
                visible: reading.rows.placeholderKey.length > 0
                text: visible ? Lang.t(reading.rows.placeholderKey) : ""
                font: Design.secondary
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string segmentID
            required property bool shown
            required property string clock
            required property string source
            required property bool sourceConfirmed
            required property int confirmedPrefixLength
            required property bool showSource
            required property string translation
            required property bool showTranslation
            required property bool translationPrimary
            required property string translationPlaceholder
            required property string status

            width: list.width
            height: shown ? content.height + 24 : 0
            visible: shown

            Row {
                id: content
                x: reading.inset
                width: list.width - 2 * reading.inset
                spacing: Design.spacingExtraLarge

                Text {
                    textFormat: Text.PlainText
                    width: 68
                    topPadding: Design.spacingSmall
                    text: row.clock
                    font: Design.caption
                    color: Design.secondaryText
                }
                Column {
                    width: content.width - 68 - content.spacing
                    spacing: Design.spacingMedium

                    LookupText {
                        objectName: "readingRow-" + row.segmentID
                        visible: row.showSource
                        width: parent.width
                        lookup: reading.model.lookup
                        segmentID: row.segmentID
                        source: row.source
                        sourceConfirmed: row.sourceConfirmed
                        confirmedPrefixLength: row.confirmedPrefixLength
                        sourceFontSize: reading.rows.sourceFontSize
                    }
                    TextEdit {
                        textFormat: TextEdit.PlainText
                        visible: row.showTranslation
                        width: parent.width
                        text: row.translation
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: reading.rows.translationFontSize
                        font.weight: Font.DemiBold
                        color: row.translationPrimary ? Design.primaryText : Design.secondaryText
                        selectionColor: Design.textSelection
                        wrapMode: TextEdit.Wrap
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: row.translationPlaceholder.length > 0
                        width: parent.width
                        text: visible ? Lang.t(row.translationPlaceholder) : ""
                        font: Design.secondary
                        color: Design.secondaryText
                        wrapMode: Text.Wrap
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: row.status.length > 0
                        width: parent.width
                        text: visible ? Lang.t(row.status) : ""
                        font: Design.caption
                        color: Design.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            height: 1 + reading.inset
            // The end marker: the latest caption ends here.
            Item {
                id: marker
                width: parent.width
                height: 1
            }
        }
    }

    // The wheel is taken here, so that it is told apart from drags and the list's own scrolls.
    MouseArea {
        anchors.fill: list
        anchors.rightMargin: scrollBar.width
        acceptedButtons: Qt.NoButton
        onWheel: event => reading.wheel(event)
    }

    // The way back to the newest caption.
    Rectangle {
        id: backToLatest
        objectName: "backToLatestControl"
        readonly property bool pinned: reading.follow.pinned
        visible: pinned || !reading.follow.following
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Design.spacingExtraLarge
        width: backRow.implicitWidth + 2 * backRow.padding
        height: backRow.implicitHeight + 2 * backRow.padding
        radius: height / 2
        color: Design.readingSurface
        border.width: 1
        border.color: Design.border

        // The capsule lies over the captions: a press on it, off its button, is the capsule's,
        // never a word or a line of the text hidden beneath it.
        MouseArea {
            anchors.fill: parent
        }

        Row {
            id: backRow
            readonly property real padding: backToLatest.pinned ? 12 : 16
            x: padding
            y: padding
            spacing: Design.spacingMedium
            Text {
                textFormat: Text.PlainText
                objectName: "backToLatestText"
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t(backToLatest.pinned ? "阅读已固定 · 课堂继续" : "正在阅读较早内容")
                font: Design.caption
                color: backToLatest.pinned ? Design.primaryText : Design.secondaryText
            }
            Button {
                objectName: "pinnedBackButton"
                visible: backToLatest.pinned
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: Lang.t("回到最新")
                font: Design.caption
                padding: Design.spacingExtraSmall
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: parent.text
                    font: parent.font
                    color: Design.accent
                }
                background: Item {}
                onClicked: reading.model.closeLookUpAndFollow()
            }
            ActionButton {
                objectName: "backToLatestButton"
                visible: !backToLatest.pinned
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("回到最新")
                tint: Design.accent
                onClicked: reading.follow.backToLatest()
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+Shift+L"
        context: Qt.WindowShortcut
        enabled: reading.enabled && reading.visible && !reading.follow.pinned
                 && !reading.follow.following
        onActivated: reading.follow.backToLatest()
    }
}
