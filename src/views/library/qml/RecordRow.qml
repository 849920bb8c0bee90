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
    topPadding: Design.spacingSmall
    bottomPadding: Design.spacingSmall
    leftPadding: Design.spacing
    rightPadding: Design.spacing
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: selected

    onClicked: activated()
    Keys.onSpacePressed: activated()

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: Design.spacing
            anchors.rightMargin: Design.spacing
            anchors.topMargin: Design.spacingExtraSmall
            anchors.bottomMargin: Design.spacingExtraSmall
            radius: Design.radiusMedium
            color: row.selected ? Design.faded(Design.accent, 0.18)
                                : row.hovered ? Design.separator : "transparent"
            border.width: row.visualFocus ? 2 : 0
            border.color: Design.accent
        }
    }

    contentItem: Column {
        leftPadding: Design.spacingMedium
        rightPadding: Design.spacingMedium
        topPadding: Design.spacing
        bottomPadding: Design.spacing
        spacing: Design.spacingSmall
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
            objectName: "rowLanguages"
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
        spacing: Design.spacingSmall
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
