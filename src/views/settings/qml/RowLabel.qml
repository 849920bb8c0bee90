import QtQuick
import QtQuick.Layouts
import Tarvex.Controls

// The label at the start of a settings row: a fixed width for the interface language, and a
// title that wraps onto further lines rather than being cut off.
Text {
    textFormat: Text.PlainText
    property string title
    required property real labelWidth

    width: labelWidth
    Layout.preferredWidth: labelWidth
    Layout.minimumWidth: labelWidth
    Layout.maximumWidth: labelWidth
    text: Lang.t(title)
    font: Design.body
    color: Design.primaryText
    wrapMode: Text.Wrap
}
