import QtQuick
import QtQuick.Templates as T
import Tarvex.Controls

// The controls of QtQuick.Templates draw nothing of their own; their text items do read markup.
Item {
    property string outside

    T.Label { text: outside } // reported
    T.Label {
        text: outside
        textFormat: Text.PlainText
    }
    T.TextArea { text: outside } // reported
    T.Button {
        text: outside
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
        }
    }
    T.Button { text: outside }
    T.ComboBox { model: [outside] }
    T.TextField { placeholderText: outside }
    T.Dialog { title: outside }
    // What takes an action or opens a menu may well be the style's.
    T.Action { text: outside } // reported
    T.Menu { title: outside } // reported
    Item {
        // The attached tool tip is the style's.
        T.ToolTip.text: outside // reported
        T.ToolTip.visible: true
    }
}
