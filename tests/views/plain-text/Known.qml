import QtQuick
import QtQuick.Controls
import QtQuick.Controls as Q
import Tarvex.Controls

// What the check always held: text items, labelled controls and combo boxes.
Column {
    property string outside

    Text { text: outside } // reported
    Text {
        text: outside
        textFormat: Text.PlainText
    }
    Text {
        text: outside
        textFormat: Text.StyledText // reported
    }
    Text {
        // Tarvex's own text: the notice is a table text with Tarvex's own link markup.
        textFormat: Text.StyledText
        text: Lang.t("notice")
    }
    TextEdit { text: outside } // reported
    Button {
        text: outside // reported
    }
    Button {
        text: outside
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
        }
    }
    ComboBox { model: [outside] } // reported
    ComboBox {
        model: [outside]
        delegate: ItemDelegate {
            required property string modelData
            text: modelData
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
            }
        }
    }
    // An item of the file's own with a standard type's name is checked where it is declared.
    component Label: Item {
        property string text
    }
    Label { text: outside }
    Label {
        Q.ToolTip.text: outside // reported
    }
}
