import QtQuick
import Tarvex.Controls

// The head of a screen: its title over a line that says what the screen is for.
// PageHeader { title: Lang.t("设置"); subtitle: Lang.t("让字幕适合你的阅读习惯。") }
Column {
    id: header
    property string title
    property string subtitle

    spacing: Design.spacing
    Text {
        textFormat: Text.PlainText
        objectName: "pageTitle"
        width: parent.width
        text: header.title
        font: Design.pageTitle
        color: Design.primaryText
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: header.subtitle
        font: Design.secondary
        color: Design.secondaryText
        wrapMode: Text.Wrap
    }
}
