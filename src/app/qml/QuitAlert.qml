import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// The question a quit asks during a lesson. It waits for an answer: Escape keeps the lesson
// going, as the continue button does; a click beside it does nothing.
ConfirmationDialog {
    required property Main main

    objectName: "quitAlert"
    parent: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    title: Lang.t(main.appDelegate.quitAlertTitle)
    message: Lang.t(main.appDelegate.quitAlertMessage)
    confirmLabel: Lang.t("结束并退出")
    confirmSymbol: "stop.fill"
    cancelLabel: Lang.t("继续上课")
    cancelSymbol: "play.fill"
    onConfirmed: main.appDelegate.endAndQuit()
    onDismissed: main.appDelegate.continueLesson()
    Component.onCompleted: open()
}
