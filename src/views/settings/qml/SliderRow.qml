import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvex.Controls

// A settings row with a slider: the row label, the value as text, and the slider. The slider
// shows `value`; `moved` reports where the user put it, and the owner stores what it means.
RowLayout {
    id: row
    property string title
    required property real labelWidth
    property real value
    property real from
    property real to
    property string valueText
    signal moved(real value)

    spacing: Design.spacingMedium

    RowLabel {
        title: row.title
        labelWidth: row.labelWidth
        Layout.alignment: Qt.AlignVCenter
    }
    Text {
        textFormat: Text.PlainText
        objectName: "valueText"
        // Noto Sans draws its digits at one width, so the value does not jitter as it changes.
        text: row.valueText
        font: Design.caption
        color: Design.secondaryText
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 44
        Layout.alignment: Qt.AlignVCenter
    }
    Slider {
        id: slider
        objectName: "slider"
        from: row.from
        to: row.to
        value: row.value
        stepSize: 0
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        Accessible.name: Lang.t(row.title)
        Accessible.description: row.valueText
        onMoved: row.moved(value)

        // The track and the handle give the slider its size: the slider takes a press only
        // within its own area, so it must be as tall as the handle it draws.
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 120
            implicitHeight: 4
            width: slider.availableWidth
            height: implicitHeight
            radius: height / 2
            color: Design.separator
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: height / 2
                color: Design.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 18
            implicitHeight: 18
            radius: width / 2
            color: Design.stableSurface
            border.color: slider.visualFocus ? Design.accent : Design.border
            border.width: slider.visualFocus ? 2 : 1
        }
    }
}
