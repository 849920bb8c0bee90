import QtQuick
import Tarvex.Controls

// The application's mark, drawn as the icon shows it: a caption bubble with two lines of text on
// a blue-to-violet tile.
Rectangle {
    id: mark
    width: 44
    height: 44
    radius: width * 0.2
    Accessible.ignored: true
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Design.markGradientStart }
        GradientStop { position: 0.6; color: Design.markGradientMiddle }
        GradientStop { position: 1; color: Design.markGradientEnd }
    }
    Rectangle {
        x: mark.width * 0.16
        y: mark.height * 0.24
        width: mark.width * 0.54
        height: mark.height * 0.34
        radius: mark.width * 0.07
        color: "white"
        Rectangle {
            x: parent.width * 0.14
            y: parent.height * 0.26
            width: parent.width * 0.62
            height: Math.max(2, parent.height * 0.16)
            radius: height / 2
            color: Design.markGradientStart
        }
        Rectangle {
            x: parent.width * 0.14
            y: parent.height * 0.58
            width: parent.width * 0.42
            height: Math.max(2, parent.height * 0.16)
            radius: height / 2
            color: Design.markGradientMiddle
        }
    }
    Rectangle {
        x: mark.width * 0.44
        y: mark.height * 0.5
        width: mark.width * 0.4
        height: mark.height * 0.28
        radius: mark.width * 0.07
        color: Design.faded("white", 0.72)
    }
}
