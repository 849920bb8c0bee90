import QtQuick
import QtQuick.Controls
import Tarvex.App
import Tarvex.Controls
import Tarvex.Views.Lesson
import Tarvex.Views.Library
import Tarvex.Views.Settings

// The main window: the sidebar (brand, destinations, account button) beside the detail column,
// where the lesson layer lies under the records, settings or account screen; the update sheet
// over everything; the end-lesson-and-quit alert. The rules are the controller's; this file
// lays them out.
ApplicationWindow {
    id: window
    objectName: "TarvexMainWindow"
    required property MainWindowController controller
    // The quit flow's delegate, whose alert this window shows; none leaves the alert out.
    property TarvexAppDelegate appDelegate: null
    // The screens' view models.
    required property StartLessonForm startForm
    required property StartLessonActions startActions
    required property ClassroomViewModel classroomModel
    required property RecordsViewModel recordsModel
    required property SettingsViewModel settingsModel

    // Quit, from the window's shortcut; the application's quit flow answers.
    signal quitRequested()

    // The section the settings screen opens at the next time it is made: "lesson" for the lesson
    // defaults, else its top.
    property string settingsSection: ""

    readonly property var appState: controller.state
    readonly property var updates: appState.updates

    width: 1180
    height: 780
    minimumWidth: 920
    minimumHeight: 620
    visible: false
    title: "Tarvex"
    color: Design.readingSurface

    // Menus, pop-ups and tool tips of the standard controls take the chosen appearance too.
    DevelopmentPresentation {}

    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: window.quitRequested()
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: window.controller.choose("settings")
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
            ScreenLoader {
                id: lessonLoader
                objectName: window.controller.showsLessonScreen ? "lessonScreen" : "startScreen"
                anchors.fill: parent
                main: window
                file: window.controller.showsLessonScreen ? "ClassroomScreen.qml" : "StartScreen.qml"
                // The start screen waits while an update installs; a running lesson does not.
                enabled: window.controller.showsLessonScreen || !window.controller.installing
            }
        }

        // The other destinations' screens, each made while it is shown.
        ScreenLoader {
            id: destinationLayer
            objectName: "destinationLayer"
            anchors.fill: parent
            enabled: !window.controller.installing
            main: window
            file: {
                switch (window.controller.destination) {
                case "records":
                    return "RecordsScreen.qml"
                case "settings":
                    return "SettingsScreen.qml"
                case "account":
                    return "AccountScreen.qml"
                }
                return ""
            }
        }
    }

    // The update sheet over everything; only its own buttons close it.
    Popup {
        id: updateSheet
        objectName: "updateSheet"
        // Its content is made the first time it is shown: most starts never show it.
        property bool shownOnce: false
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: window.updates.isPresented
        anchors.centerIn: parent
        width: Math.min(560, window.width - 64)
        padding: 0
        onAboutToShow: shownOnce = true
        Overlay.modal: Rectangle { color: Design.scrim }
        contentItem: ScreenLoader {
            main: window
            file: updateSheet.shownOnce ? "UpdateSheetContent.qml" : ""
        }
        background: Rectangle {
            radius: Design.popupCornerRadius
            color: Design.readingSurface
            border.color: Design.border
        }
    }

    // Asked when a quit arrives during a lesson; made only then.
    ScreenLoader {
        main: window
        file: window.appDelegate !== null && window.appState.quitRequested ? "QuitAlert.qml" : ""
    }
}
