import QtQuick
import QtQuick.Controls
import Tarvex.App
import Tarvex.Controls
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

    readonly property UpdateController updates: controller.updates

    width: 1180
    height: 780
    minimumWidth: 920
    minimumHeight: 620
    visible: false
    title: "Tarvex"
    color: Design.readingSurface

    // Menus, pop-ups and tool tips of the standard controls take the chosen appearance too.
    DevelopmentPresentation {}

    // The application's commands work from each of its windows: this one, the floating caption
    // panel and the word look-up.
    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: window.quitRequested()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: window.controller.openMainWindow("settings")
    }
    Shortcut {
        sequence: "Ctrl+0"
        context: Qt.ApplicationShortcut
        onActivated: window.controller.openMainWindow("")
    }

    Sidebar {
        id: sidebar
        objectName: "sidebar"
        controller: window.controller
        width: 248
        height: parent.height
    }

    // The application's commands, where a desktop application keeps them: a menu button at the
    // top of the window, beside the brand.
    ActionButton {
        id: commandsButton
        objectName: "commandsButton"
        x: sidebar.width - width - 12
        y: 12
        role: ActionButton.Plain
        symbol: "line.3.horizontal"
        tint: Design.primaryText
        leftPadding: Design.spacing
        rightPadding: Design.spacing
        topPadding: Design.spacing
        bottomPadding: Design.spacing
        Accessible.name: Lang.t("主菜单")
        help: Lang.t("主菜单")
        onClicked: commandsMenu.open()

        Menu {
            id: commandsMenu
            objectName: "commandsMenu"
            // Below the brand along the sidebar's leading edge: over the sidebar's entries, not
            // the brand or the page's title; never past the window's edges.
            x: 12 - commandsButton.x
            y: sidebar.brandBottom + 8 - commandsButton.y
            margins: Design.spacing
            // As wide as its widest command with its shortcut.
            width: {
                let widest = 0
                for (let i = 0; i < count; ++i)
                    widest = Math.max(widest, itemAt(i).implicitWidth)
                return widest + leftPadding + rightPadding
            }
            CommandItem {
                objectName: "updateCommand"
                text: Lang.t(window.updates.hasUpdate ? "有新版本…" : "检查更新…")
                enabled: !window.controller.installing
                onTriggered: {
                    window.controller.openMainWindow("")
                    window.updates.check()
                }
            }
            MenuSeparator {}
            CommandItem {
                objectName: "settingsCommand"
                text: Lang.t("设置…")
                keys: "Ctrl+,"
                onTriggered: window.controller.openMainWindow("settings")
            }
            CommandItem {
                objectName: "openMainWindowCommand"
                text: Lang.t("打开主窗口")
                keys: "Ctrl+0"
                onTriggered: window.controller.openMainWindow("")
            }
            MenuSeparator {}
            CommandItem {
                objectName: "quitCommand"
                text: Lang.t("退出 Tarvex")
                keys: "Ctrl+Q"
                onTriggered: window.quitRequested()
            }
        }
    }

    // A command of the menu: its name, and its shortcut at the trailing edge.
    component CommandItem: MenuItem {
        id: command
        property string keys
        font: Design.control
        implicitWidth: Math.max(220, leftPadding + name.implicitWidth + 32 + shortcut.implicitWidth
                                     + rightPadding)
        contentItem: Item {
            implicitHeight: name.implicitHeight
            Text {
                id: name
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: command.text
                font: command.font
                color: Design.primaryText
                opacity: command.enabled ? 1 : 0.45
            }
            Text {
                id: shortcut
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: command.keys
                font: Design.control
                color: Design.secondaryText
            }
        }
        Accessible.name: keys === "" ? text : text + ", " + keys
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

    // The update sheet over everything, in the frame of every dialog; only its own buttons close
    // it.
    ModalDialog {
        id: updateSheet
        objectName: "updateSheet"
        // Its content is made the first time it is shown: most starts never show it.
        property bool shownOnce: false
        parent: Overlay.overlay
        closePolicy: Popup.NoAutoClose
        visible: window.updates.isPresented
        width: Math.min(560, window.width - 2 * Design.spacingHuge)
        // The sheet keeps its own padding.
        padding: 0
        onAboutToShow: shownOnce = true
        contentItem: ScreenLoader {
            main: window
            file: updateSheet.shownOnce ? "UpdateSheetContent.qml" : ""
        }
    }

    // Asked when a quit arrives during a lesson; made only then.
    ScreenLoader {
        main: window
        file: window.appDelegate !== null && window.controller.quitRequested ? "QuitAlert.qml" : ""
    }
}
