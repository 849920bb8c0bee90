import QtQuick
import Tarvex.Views.Library

// Stands where the course picker of the lesson screens goes, until that picker is part of the
// application: it takes no room and offers no choice. The record's course is still shown by
// the line above it.
Item {
    property RecordsViewModel model
    implicitHeight: 0
    height: 0
}
