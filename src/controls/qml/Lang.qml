pragma Singleton
import QtQuick
import Tarvex.Controls

// The interface language in QML: Lang.t(key) is the text of key (its Simplified Chinese wording)
// in the chosen language. It reads `language`, so every binding that calls it follows a change.
QtObject {
    readonly property int language: InterfaceTexts.language
    readonly property bool chinese: InterfaceTexts.chinese

    function t(key, args) {
        return InterfaceTexts.text(language, key, args === undefined ? [] : args)
    }
}
