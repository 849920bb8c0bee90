import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// The course picker: the account's course directory as a menu, the refresh and management
// actions and the directory's notices. It keeps no choice of its own: it shows `selection` and
// tells its owner through `chosen` which course (empty for uncategorised) the user picked; the
// owner stores it, and the binding brings it back:
// CourseSelectionView { directory: draft.courses; selection: draft.courseId
//                       onChosen: id => draft.courseId = id }
Column {
    id: view
    // The account's CourseDirectoryController.
    property QtObject directory
    // The chosen course's identifier; empty for uncategorised.
    property string selection
    // The course name kept with the item being edited, shown when that course is not listed.
    property string snapshot
    property bool compact: false
    // Whether a course may be chosen now. While not, the menu is off, and an open one closes
    // rather than take a choice its owner would refuse.
    property bool choosable: true
    // The desktop refused to open the course management page the last time it was asked to.
    property bool linkRefused: false

    signal chosen(string id)

    spacing: Design.spacing

    CourseMenu {
        id: menu
        directory: view.directory
        selection: view.selection
        snapshot: view.snapshot
    }

    // Several pickers on screen or repeated appearances start one fetch: the directory drops a
    // refresh while one runs. It starts once the view is made: the directory's news must not
    // reach the binding (a Loader's `active`) that is making the view.
    Component.onCompleted: Qt.callLater(() => menu.refresh())

    component Picker: ComboBox {
        id: picker
        objectName: "courseMenu"
        // The current entry in the list: a tint of the surface under the screens' own text, which
        // white on the accent colour would not read at.
        palette.highlight: Qt.tint(Design.stableSurface, Design.textSelection)
        palette.highlightedText: Design.primaryText
        model: menu.entries
        currentIndex: menu.currentIndex
        enabled: view.choosable
        onEnabledChanged: if (!enabled) popup.close()
        font: Design.body
        displayText: currentIndex >= 0 && currentIndex < menu.entries.length
                     ? titleOf(menu.entries[currentIndex]) : ""
        Accessible.name: Lang.t("课程")
        leftPadding: Design.spacingMedium
        background: Rectangle {
            implicitHeight: 32
            radius: Design.radiusMedium
            color: picker.down ? Design.separator : Design.stableSurface
            border.width: 1
            border.color: picker.visualFocus ? Design.accent : Design.border
        }
        contentItem: Text {
            textFormat: Text.PlainText
            text: picker.displayText
            font: picker.font
            color: picker.enabled ? Design.primaryText : Design.secondaryText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            rightPadding: picker.indicator.width + Design.spacing
        }
        indicator: Icon {
            x: picker.width - width - picker.rightPadding / 2 - 4
            y: (picker.height - height) / 2
            symbol: "chevron.down"
            size: 12
            color: Design.secondaryText
        }
        function titleOf(entry) {
            return entry.key ? Lang.t(entry.title) : entry.title
        }
        popup: DropDownList {
            control: picker
        }
        delegate: Component {
            ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                width: ListView.view.width
                text: picker.titleOf(modelData)
                font: Design.body
                highlighted: picker.highlightedIndex === index
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: entry.text
                    font: entry.font
                    color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
        onActivated: index => {
            view.chosen(menu.idAt(index))
            // The owner's selection decides what is shown, also when it refuses the choice.
            currentIndex = Qt.binding(() => menu.currentIndex)
        }
    }

    component RefreshButton: ActionButton {
        objectName: "refreshCourses"
        size: ActionButton.Medium
        text: Lang.t("刷新课程")
        symbol: "arrow.clockwise"
        enabled: menu.refreshEnabled
        help: menu.refreshHelp !== "" ? Lang.t(menu.refreshHelp) : ""
        onClicked: menu.refresh()
    }

    component ManageButton: ActionButton {
        objectName: "manageCourses"
        size: ActionButton.Medium
        text: Lang.t("去网页管理课程")
        role: ActionButton.Plain
        tint: Design.accent
        onClicked: Links.open(menu.managementPage(Lang.chinese), view, "linkRefused")
    }

    // Compact: the menu and the refresh button in a row when both fit, else one above the other.
    Item {
        id: compactRow
        visible: view.compact
        readonly property bool fits: width >= 280 + 12 + compactRefresh.implicitWidth
        width: view.width
        height: fits ? Math.max(compactPicker.height, compactRefresh.height)
                     : compactPicker.height + 8 + compactRefresh.height
        Picker {
            id: compactPicker
            width: compactRow.fits ? 280 : Math.min(280, compactRow.width)
            y: compactRow.fits ? (compactRow.height - height) / 2 : 0
        }
        RefreshButton {
            id: compactRefresh
            x: compactRow.fits ? compactRow.width - width : 0
            y: compactRow.fits ? (compactRow.height - height) / 2 : compactPicker.height + 8
        }
    }
    ManageButton {
        visible: view.compact
    }

    // Regular: the labelled menu, then both actions in a row.
    Column {
        visible: !view.compact
        width: view.width
        spacing: Design.spacing
        Row {
            spacing: Design.spacingMedium
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("课程")
                font: Design.body
                color: Design.primaryText
            }
            Picker {
                width: Math.min(280, view.width - 60)
            }
        }
        Row {
            spacing: Design.spacing
            RefreshButton {
                font: Design.caption
            }
            ManageButton {
                font: Design.caption
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "linkRefusedNotice"
        visible: view.linkRefused
        width: view.width
        text: Lang.t("无法打开默认浏览器，请重试。")
        font: Design.caption
        color: Design.secondaryText
        wrapMode: Text.Wrap
    }

    Repeater {
        model: menu.notices
        delegate: Text {
            textFormat: Text.PlainText
            required property string modelData
            objectName: "courseNotice"
            width: view.width
            text: Lang.t(modelData)
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
