import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Library

// The list pane: the search row, the records grouped by day (or the empty state), and the cloud
// storage footer once the cloud is known to be enabled.
Item {
    id: pane
    required property RecordsViewModel model
    signal startLessonRequested()

    readonly property bool searching: model.query !== ""

    Column {
        id: top
        width: pane.width
        // The search row is the field, from edge to edge with its magnifier: a click anywhere on
        // the row puts the cursor in the field, so what is typed next goes there. The clear
        // button lies on the row over the field's right padding, where the field draws nothing:
        // a control beside the field, not one inside it that keeps presses from it.
        Item {
            width: pane.width
            height: field.height

            TextField {
                id: field
                objectName: "searchField"
                width: parent.width
                leftPadding: 16 + 16 + Design.spacing
                rightPadding: 16 + (clear.visible ? clear.width + Design.spacing : 0)
                topPadding: 16
                bottomPadding: 16
                placeholderText: Lang.t("搜索标题或正文")
                Accessible.name: Lang.t("搜索标题或正文")
                text: pane.model.query
                font: Design.body
                color: Design.primaryText
                placeholderTextColor: Design.secondaryText
                selectByMouse: true
                background: Item {
                    Icon {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "magnifyingglass"
                        size: 16
                        color: Design.secondaryText
                    }
                }
                onTextEdited: pane.model.query = text
            }

            AbstractButton {
                id: clear
                objectName: "clearSearchButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: pane.searching
                width: 20
                height: 20
                Accessible.name: Lang.t("清除搜索")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: Lang.t("清除搜索")
                contentItem: Icon {
                    symbol: "xmark.circle.fill"
                    size: 16
                    color: Design.secondaryText
                }
                onClicked: pane.model.clearQuery()
            }
        }
        Rectangle {
            width: pane.width
            height: 1
            color: Design.separator
        }
    }

    Column {
        id: emptyState
        objectName: "emptyState"
        visible: pane.model.showsEmptyState
        anchors.top: top.bottom
        anchors.bottom: footer.top
        x: 24
        width: pane.width - 48
        topPadding: Design.spacingHuge + Design.spacingLarge
        spacing: Design.spacingLarge
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: pane.searching ? "magnifyingglass" : "doc.text"
            size: 28
            color: Design.secondaryText
        }
        Text {
            textFormat: Text.PlainText
            objectName: "emptyTitle"
            width: parent.width
            text: pane.searching ? Lang.t("没有匹配的记录") : Lang.t("还没有保存的课堂")
            font: Design.control
            color: Design.primaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: pane.searching ? Lang.t("试试其他关键词，或清除搜索。")
                                 : Lang.t("开始课堂前开启保存，结束后就能在这里回看。")
            font: Design.secondary
            color: Design.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ActionButton {
            objectName: "startLessonButton"
            role: ActionButton.Primary
            visible: !pane.searching
            anchors.horizontalCenter: parent.horizontalCenter
            text: Lang.t("开始课堂")
            onClicked: pane.startLessonRequested()
        }
        ActionButton {
            objectName: "emptyClearSearchButton"
            visible: pane.searching
            anchors.horizontalCenter: parent.horizontalCenter
            text: Lang.t("清除搜索")
            tint: Design.accent
            onClicked: pane.model.clearQuery()
        }
    }

    ListView {
        id: list
        objectName: "recordListView"
        visible: !pane.model.showsEmptyState
        anchors.top: top.bottom
        anchors.bottom: footer.top
        // The rows leave the scroll bar a lane of its own, to take their clicks up to their edge.
        width: pane.width - bar.lane
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: pane.model.groups
        ScrollBar.vertical: SideScrollBar {
            id: bar
            view: list
        }
        Accessible.role: Accessible.List
        keyNavigationEnabled: false

        section.property: "day"
        section.criteria: ViewSection.FullString
        section.delegate: Text {
            textFormat: Text.PlainText
            required property string section
            objectName: "dayHeading"
            width: list.width
            leftPadding: Design.spacing + Design.spacingMedium
            topPadding: Design.spacingLarge
            bottomPadding: Design.spacingSmall
            text: section
            font: Design.caption
            color: Design.secondaryText
            Accessible.role: Accessible.Heading
        }

        delegate: RecordRow {
            width: list.width
            selected: recordId === pane.model.selectedId
            onActivated: pane.model.select(recordId)
        }

        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        function step(delta) {
            const rows = pane.model.groups
            for (let row = 0; row < rows.count; ++row) {
                if (list.itemAtIndex(row) && list.itemAtIndex(row).recordId === pane.model.selectedId) {
                    const next = Math.max(0, Math.min(rows.count - 1, row + delta))
                    list.positionViewAtIndex(next, ListView.Contain)
                    if (list.itemAtIndex(next))
                        pane.model.select(list.itemAtIndex(next).recordId)
                    return
                }
            }
        }
    }

    Column {
        id: footer
        objectName: "storageFooter"
        anchors.bottom: pane.bottom
        width: pane.width
        visible: pane.model.storageDescription !== ""
        height: visible ? implicitHeight : 0
        Rectangle {
            width: pane.width
            height: 1
            color: Design.separator
        }
        Row {
            padding: Design.spacingLarge
            spacing: Design.spacingSmall
            width: pane.width
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "icloud"
                size: 14
                color: Design.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                objectName: "storageText"
                width: pane.width - 32 - 20
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("云端存储 · %@", [pane.model.storageDescription])
                font: Design.caption
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
