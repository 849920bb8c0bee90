import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// A field's placeholder is drawn by the style, which reads markup.
Column {
    property string outside

    TextField { placeholderText: Lang.t("搜索") }
    TextField { placeholderText: outside } // reported
    TextArea {
        textFormat: TextEdit.PlainText
        placeholderText: outside // reported
        placeholderTextColor: "gray"
    }
    TextField {
        // Tarvex's own text: the alert names its field with a table text.
        placeholderText: outside
    }
}
