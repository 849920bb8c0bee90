import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Lesson

// The start-lesson screen in a window of the main window's size, for the screenshot test.
Window {
    id: window
    required property StartLessonDraft draft
    required property StartLessonForm form
    required property StartLessonActions actions
    property int settingsOpened: 0

    width: 860
    height: 900
    color: Design.readingSurface
    title: "Tarvex start lesson"

    StartLessonView {
        objectName: "startLessonView"
        anchors.fill: parent
        draft: window.draft
        form: window.form
        actions: window.actions
        onOpenSettings: ++window.settingsOpened
    }
}
