import QtQuick
import Tarvex.Views.Lesson

// The lesson layer before a lesson runs.
StartLessonView {
    required property var main

    draft: main.appState.startLessonDraft
    form: main.startForm
    actions: main.startActions
    onOpenSettings: main.controller.choose("settings")
}
