import QtQuick
import QtQuick.Controls

// Shows the screen in `file` (a file beside this one), made with the main window handed to it,
// and makes it again whenever `file` names another; an empty name shows none. A screen's file,
// and every type it uses, is read only when the screen is first shown, so a start pays for the
// one screen it shows and not for the others.
Loader {
    property string file
    required property ApplicationWindow main

    function reload() {
        if (file)
            setSource(Qt.resolvedUrl(file), { main: main })
        else
            source = ""
    }

    onFileChanged: reload()
    Component.onCompleted: reload()
}
