import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// A row of capsule choices in which the one equal to `selection` is highlighted. Each choice is
// its own focusable button; the left and right arrow keys step the selection along the row
// without wrapping around. The group only reports choices (`chosen`); its owner stores them and
// feeds the stored value back through `selection`.
//   SettingsChoiceGroup { choices: [0, 1, 2]; titles: ["…", "…", "…"]; label: "…"
//                         selection: model.value; onChosen: value => model.value = value }
Item {
    id: group
    // The values in display order, left to right, and the (already localised) text of each.
    property var choices: []
    property var titles: []
    property var selection
    // The accessible name of the whole group.
    property string label
    signal chosen(var value)

    implicitHeight: 30 + 8
    implicitWidth: 300
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    // Steps the selection by `step` (-1 left, +1 right), clamped to the row, and focuses the
    // choice it lands on, even when that is the one already selected. Nothing happens when the
    // selection is none of the choices.
    function step(by) {
        let index = -1
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i] === selection) {
                index = i
                break
            }
        }
        if (index < 0)
            return
        const next = Math.max(0, Math.min(choices.length - 1, index + by))
        chosen(choices[next])
        repeater.itemAt(next).forceActiveFocus(Qt.TabFocusReason)
    }

    Keys.onLeftPressed: event => { step(-1); event.accepted = true }
    Keys.onRightPressed: event => { step(1); event.accepted = true }

    // The group's own backdrop: opaque where the desktop asks for more contrast, otherwise a
    // translucent fill standing in for the platform's material.
    Rectangle {
        objectName: "choiceMaterial"
        anchors.fill: parent
        radius: height / 2
        color: Design.opaque ? Design.stableSurface
                             : Design.faded(Design.materialSurface, 0.6)
        border.color: Design.opaque ? Design.border : "transparent"
        border.width: Design.opaque ? 1 : 0
    }

    // The choices share the row's width equally.
    Row {
        id: buttons
        anchors.fill: parent
        anchors.margins: Design.spacingSmall
        spacing: Design.spacingSmall

        Repeater {
            id: repeater
            model: group.choices.length
            // A button of its own, so that Space, Return and Enter choose it as they press any
            // button of the application.
            delegate: AbstractButton {
                id: choice
                required property int index
                readonly property var value: group.choices[index]
                readonly property bool selected: value === group.selection
                objectName: "choice" + index

                width: (buttons.width - buttons.spacing * (group.choices.length - 1))
                       / Math.max(1, group.choices.length)
                height: Math.max(30, buttons.height)
                // A click chooses without taking the keyboard focus; Tab and the arrow keys bring
                // it.
                focusPolicy: Qt.TabFocus
                leftPadding: Design.spacing
                rightPadding: Design.spacing
                Accessible.name: title.text
                Accessible.selected: selected
                onClicked: group.chosen(value)

                // The capsule is the hit area, selected or not.
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        const r = choice.height / 2
                        const cx = Math.max(r, Math.min(choice.width - r, point.x))
                        return (point.x - cx) * (point.x - cx) + (point.y - r) * (point.y - r)
                               <= r * r
                    }
                }

                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        visible: choice.selected
                        color: Design.accent
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -2
                        radius: height / 2
                        visible: choice.visualFocus
                        color: "transparent"
                        border.color: Design.accent
                        border.width: 2
                        opacity: 0.6
                    }
                }
                contentItem: Text {
                    id: title
                    textFormat: Text.PlainText
                    text: group.titles[choice.index] ?? ""
                    font: Qt.font({ family: Design.body.family, pixelSize: 14,
                                    weight: Font.Medium })
                    color: choice.selected ? "white" : Design.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
}
