import QtQuick
import Tarvex.Controls

// Buttons side by side when they fit the width, else one under the other (leading or centred).
Grid {
    id: group
    property bool centred: false
    // The width the group may take.
    property real available: parent ? parent.width : 0

    readonly property real rowWidth: {
        let total = 0
        let count = 0
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (!child.visible)
                continue
            total += child.implicitWidth
            ++count
        }
        return total + Math.max(0, count - 1) * spacing
    }
    readonly property int shownCount: {
        let count = 0
        for (let i = 0; i < children.length; ++i) {
            if (children[i].visible)
                ++count
        }
        return count
    }
    readonly property bool fits: rowWidth <= available

    spacing: Design.spacingMedium
    columns: fits ? Math.max(1, shownCount) : 1
    verticalItemAlignment: Grid.AlignVCenter
    horizontalItemAlignment: centred ? Grid.AlignHCenter : Grid.AlignLeft
}
