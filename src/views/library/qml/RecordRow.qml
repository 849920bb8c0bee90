import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// One record of the list: its title, the start time with duration and course, the languages,
// where it is stored and, unless it ended normally, how it ended.
AbstractButton {
    id: row
    required property string recordId
    required property string title
    required property string meta
    required property string languages
    required property string storageLabel
    required property bool cloud
    required property string status
    property bool selected: false
    signal activated()

    objectName: "record-" + recordId
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    topPadding: 6
    bottomPadding: 6
    leftPadding: 8
    rightPadding: 8
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: selected

    onClicked: activated()
    Keys.onSpacePressed: activated()

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 3
            anchors.bottomMargin: 3
            radius: Design.selectionCornerRadius
            color: row.selected ? Qt.rgba(Design.accent.r, Design.accent.g, Design.accent.b, 0.18)
                                : row.hovered ? Design.separator : "transparent"
            border.width: row.visualFocus ? 2 : 0
            border.color: Design.accent
        }
    }

    contentItem: Column {
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        spacing: 6
        // At least 100 points tall, content at the top.
        height: Math.max(100, implicitHeight)
        readonly property real lineWidth: row.availableWidth - 24
        Text {
            textFormat: Text.PlainText
            objectName: "rowTitle"
            width: parent.lineWidth
            text: row.title
            font: Design.control
            color: Design.primaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            objectName: "rowMeta"
            width: parent.lineWidth
            text: row.meta
            font: Design.caption
            color: Design.secondaryText
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            width: parent.lineWidth
            text: row.languages
            font: Design.caption
            color: Design.secondaryText
            elide: Text.ElideRight
        }
        Label {
            objectName: "rowStorage"
            width: parent.lineWidth
            symbol: row.cloud ? "icloud" : "internaldrive"
            text: Lang.t(row.storageLabel)
        }
        Label {
            objectName: "rowStatus"
            visible: row.status !== "completed"
            width: parent.lineWidth
            symbol: row.status === "recording" ? "circle.fill" : "exclamationmark.circle"
            text: row.status === "recording" ? Lang.t("正在保存") : Lang.t("未正常结束")
        }
    }

    component Label: Row {
        property string symbol
        property string text
        spacing: 5
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: parent.symbol
            size: 12
            color: Design.secondaryText
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 17
            text: parent.text
            font: Design.caption
            color: Design.secondaryText
            elide: Text.ElideRight
        }
    }
}
