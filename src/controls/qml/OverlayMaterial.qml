import QtQuick
import Tarvex.Controls

// The rounded backdrop of content that floats over other content: a plain translucent fill at
// `backdropOpacity` (the content itself is not faded), or the opaque stable surface when the
// desktop asks for more contrast. Put the floating content inside it; it is clipped to the shape.
// A window that nothing composes over what lies behind it shows its translucent pixels as dark
// grey and its transparent ones as black: there the backdrop is square and opaque.
Item {
    id: overlay
    property real backdropOpacity: 0.8
    // Whether the desktop composes the window that shows the backdrop.
    property bool composited: true
    default property alias content: holder.data

    readonly property bool opaque: Design.opaque || !composited

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: overlay.composited ? Design.radiusHuge : 0
        color: overlay.opaque ? Design.stableSurface : Design.materialSurface
        opacity: overlay.opaque ? 1 : overlay.backdropOpacity
    }

    Item {
        id: holder
        anchors.fill: parent
        // Qt Quick clips to rectangles only: content keeps clear of the rounded corners with its
        // own margins.
        clip: true
    }
}
