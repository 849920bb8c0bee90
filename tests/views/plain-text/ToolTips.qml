import QtQuick
import QtQuick.Controls as Q
import Tarvex.Controls

// The attached tool tip is the style's, and its text is a table text with a literal key.
Item {
    property string outside
    property bool pinned

    Item {
        Q.ToolTip.text: Lang.t("刷新记录")
        Q.ToolTip.visible: true
    }
    Item {
        Q.ToolTip.text: Lang.t(outside) // reported
    }
    Item {
        Q.ToolTip.text: Lang.t(pinned ? "阅读已固定"
                                      : "固定阅读")
    }
    Item {
        Q.ToolTip.text: pinned ? Lang.t("阅读已固定") : outside // reported
    }
    Item {
        Q.ToolTip.text: Lang.t("已复制 %1", [outside]) // reported
    }
    Item {
        // Tarvex's own text: every caller gives a table text as the help.
        Q.ToolTip.text: outside
    }
    MouseArea {
        onClicked: Q.ToolTip.show(Lang.t("已复制"), 1000)
        onDoubleClicked: Q.ToolTip.show(outside, 1000) // reported
    }
}
