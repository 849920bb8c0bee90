import QtQuick
import Tarvex.Controls

// The rounded backdrop of content that floats over other content: a plain translucent fill at
// `backdropOpacity` (the content itself is not faded), or the opaque stable surface when the
// desktop asks for more contrast. Put the floating content inside it; it is clipped to the shape.
Item {
    id: overlay
    property real backdropOpacity: 0.8
    default property alias content: holder.data

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: Design.radiusHuge
        color: Design.opaque ? Design.stableSurface : Design.materialSurface
        opacity: Design.opaque ? 1 : overlay.backdropOpacity
    }

    Item {
        id: holder
        anchors.fill: parent
        // Qt Quick clips to rectangles only: content keeps clear of the rounded corners with its
        // own margins.
        clip: true
    }
}
