import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// An action's text is drawn by the menu item or button that takes the action.
Item {
    property string outside

    Menu {
        Action { text: Lang.t("复制") }
        Action { text: "Copy" }
        Action { text: Lang.t(outside) } // reported
        Action {
            text: outside // reported
        }
        Action { text: Lang.t("%1 份", [outside]) } // reported
        Action {
            // Tarvex's own text: the course menu's fixed name, kept in the code.
            text: outside
        }
    }
    Button {
        action: Action { text: outside } // reported
    }
}
