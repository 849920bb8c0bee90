import QtQuick
import QtQuick.Controls

// A vertical scroll bar beside its view instead of over the view's right edge: a scroll bar
// takes presses even while it is faded out, so over the view it would take the clicks meant for
// what the view shows there. It shows only while the view's content is taller than the view;
// `lane` is the room it then needs, which the view leaves it:
// ListView { id: list; width: parent.width - bar.lane
//            ScrollBar.vertical: SideScrollBar { id: bar; view: list } }
ScrollBar {
    id: bar
    required property Flickable view
    // The room between the view and the bar.
    property real gap: 0
    readonly property real lane: visible ? gap + width : 0

    parent: view.parent
    anchors.top: view.top
    anchors.bottom: view.bottom
    anchors.left: view.right
    anchors.leftMargin: gap
    policy: ScrollBar.AsNeeded
    // Heights are fractional: a part of a point is not worth a bar.
    visible: view.contentHeight > view.height + 1
}
