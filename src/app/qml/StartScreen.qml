import QtQuick
import Tarvex.Views.Lesson

// The lesson layer before a lesson runs.
StartLessonView {
    required property Main main

    draft: main.controller.startLessonDraft
    form: main.startForm
    actions: main.startActions
    // "Change Settings" is about the lesson defaults: the settings open at them.
    onOpenSettings: {
        main.settingsSection = "lesson"
        main.controller.choose("settings")
    }
}
