import QtQuick
import QtQuick.Controls
import Tarvex.Views.Captions
import Tarvex.Views.Account
import Tarvex.Views.Lesson
import Tarvex.Views.Library
import Tarvex.Views.Settings
import Tarvex.Views.Updates

// The main window: the sidebar (brand, destinations, account button) beside the detail column,
// where the lesson layer lies under the records, settings or account screen; the update sheet
// over everything; the end-lesson-and-quit alert. The rules are the controller's; this file
// lays them out.
ApplicationWindow {
    id: window
    objectName: "TarvexMainWindow"
    required property var controller
    // The quit flow's delegate, whose alert this window shows; none leaves the alert out.
    property var appDelegate: null
    // The screens' view models.
    required property var startForm
    required property var startActions
    required property var classroomModel
    required property var recordsModel
    required property var settingsModel

    // Quit, from the window's shortcut; the application's quit flow answers.
    signal quitRequested()

    readonly property var appState: controller.state
    readonly property var updates: appState.updates

    width: 1180
    height: 780
    minimumWidth: 920
    minimumHeight: 620
    visible: false
    title: "Tarvex"
    color: Design.readingSurface
    palette.highlight: Design.accent

    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: window.quitRequested()
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: window.controller.choose("settings")
    }

    // The screens of the destinations and of the lesson layer. Each is built only while shown,
    // except the lesson layer, which stays for the window's whole life.
    Component {
        id: startScreen
        StartLessonView {
            draft: window.appState.startLessonDraft
            form: window.startForm
            actions: window.startActions
            onOpenSettings: window.controller.choose("settings")
        }
    }
    Component {
        id: lessonScreen
        ClassroomView { model: window.classroomModel }
    }
    Component {
        id: recordsScreen
        RecordsView {
            model: window.recordsModel
            onStartLessonRequested: window.controller.choose("classroom")
        }
    }
    Component {
        id: settingsScreen
        SettingsView {
            model: window.settingsModel
            updateSection: Component {
                UpdateSettingsSection { controller: window.updates }
            }
        }
    }
    Component {
        id: accountScreen
        AccountView { model: window.controller.account }
    }

    Sidebar {
        id: sidebar
        objectName: "sidebar"
        controller: window.controller
        width: 248
        height: parent.height
    }

    Item {
        id: detail
        objectName: "detail"
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height
        clip: true

        Item {
            id: lessonLayer
            objectName: "lessonLayer"
            anchors.fill: parent
            // Never unloaded: the lesson screen keeps its state while another screen covers it.
            opacity: window.controller.lessonLayerShown ? 1 : 0
            enabled: window.controller.lessonLayerShown
            Accessible.ignored: !window.controller.lessonLayerShown
            Loader {
                id: lessonLoader
                objectName: window.controller.showsLessonScreen ? "lessonScreen" : "startScreen"
                anchors.fill: parent
                sourceComponent: window.controller.showsLessonScreen ? lessonScreen : startScreen
                // The start screen waits while an update installs; a running lesson does not.
                enabled: window.controller.showsLessonScreen || !window.controller.installing
            }
        }

        Loader {
            id: destinationLayer
            objectName: "destinationLayer"
            anchors.fill: parent
            enabled: !window.controller.installing
            sourceComponent: {
                switch (window.controller.destination) {
                case "records":
                    return recordsScreen
                case "settings":
                    return settingsScreen
                case "account":
                    return accountScreen
                }
                return null
            }
        }
    }

    // The update sheet over everything; only its own buttons close it.
    Popup {
        id: updateSheet
        objectName: "updateSheet"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: window.updates.isPresented
        anchors.centerIn: parent
        width: Math.min(560, window.width - 64)
        padding: 0
        contentItem: UpdateSheet {
            controller: window.updates
            website: "https://tarvex.app"
        }
        background: Rectangle {
            radius: Design.popupCornerRadius
            color: Design.readingSurface
            border.color: Design.border
        }
    }

    // Asked when a quit arrives during a lesson.
    Dialog {
        id: quitAlert
        objectName: "quitAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: window.appDelegate !== null && window.appState.quitRequested
        title: window.appDelegate ? Lang.t(window.appDelegate.quitAlertTitle) : ""
        width: Math.min(440, window.width - 64)
        contentItem: Text {
            text: window.appDelegate ? Lang.t(window.appDelegate.quitAlertMessage) : ""
            wrapMode: Text.Wrap
            font: Design.body
            color: Design.primaryText
        }
        footer: DialogButtonBox {
            Button {
                objectName: "continueLesson"
                text: Lang.t("继续上课")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "endAndQuit"
                text: Lang.t("结束并退出")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            }
            onRejected: window.appDelegate.continueLesson()
            onClicked: button => {
                if (button.DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole)
                    window.appDelegate.endAndQuit()
            }
        }
    }
}
