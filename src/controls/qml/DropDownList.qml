import QtQuick
import QtQuick.Controls

// The open list of a drop-down picker, as wide as the picker and framed as the style frames it.
// A list longer than its room scrolls, and its scroll bar then has a lane of its own beside the
// entries; a list that fits has none. The style's own list lays its scroll bar over the right
// edge of the entries, faded but still taking presses, so an entry took no click there.
// ComboBox { id: picker; popup: DropDownList { control: picker } }
Popup {
    id: list
    required property ComboBox control

    width: control.width
    height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                     control.Window.height - topMargin - bottomMargin)
    topMargin: 6
    bottomMargin: 6
    padding: 1
    // The scroll bar's lane, beside the entries, which are as wide as the view
    // (`width: ListView.view.width`).
    rightPadding: 1 + bar.lane

    contentItem: ListView {
        id: entries
        objectName: "dropDownEntries"
        implicitHeight: contentHeight
        clip: true
        model: list.control.delegateModel
        currentIndex: list.control.highlightedIndex
        highlightRangeMode: ListView.ApplyRange
        highlightMoveDuration: 0
        ScrollBar.vertical: SideScrollBar {
            id: bar
            view: entries
        }
    }

    background: Rectangle {
        color: list.palette.window
        border.color: Qt.darker(list.palette.window, 1.4)

        Rectangle {
            z: -1
            x: 1
            y: 1
            width: parent.width
            height: parent.height
            color: list.palette.shadow
            opacity: 0.2
        }
    }
}
