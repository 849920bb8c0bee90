import QtQuick
import Tarvex.Views.Lesson

// The lesson layer while a lesson runs.
ClassroomView {
    required property Main main

    model: main.classroomModel
}
