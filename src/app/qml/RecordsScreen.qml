import QtQuick
import Tarvex.Views.Library

// The records destination.
RecordsView {
    required property Main main

    model: main.recordsModel
    onStartLessonRequested: main.controller.choose("classroom")
}
