import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// Titles the style draws: a menu's by the item that opens it, a dialog's in its header, a group
// box's in its label.
Item {
    property string outside

    Menu {
        title: Lang.t("文件")
        Menu {
            title: outside // reported
        }
    }
    MenuBar {
        Menu { title: outside } // reported
    }
    Dialog {
        title: outside // reported
    }
    Dialog {
        title: outside
        header: Label {
            text: parent.title
            textFormat: Text.PlainText
        }
    }
    Dialog {
        standardButtons: Dialog.Ok
    }
    GroupBox {
        title: outside // reported
    }
    GroupBox {
        title: outside
        label: Text {
            text: outside
            textFormat: Text.PlainText
        }
    }
    GroupBox {
        // Tarvex's own text: the settings name the group with a table text.
        title: outside
    }
    // A page draws no title of its own, nor does a window: its title bar is the desktop's.
    Page {
        title: outside
    }
}
