import QtQuick
import QtQuick.Controls
import Tarvex.Controls

// Values set from JavaScript are held to the rules that bindings are.
Item {
    id: root
    property string outside

    Button {
        id: plainButton
        contentItem: Text {
            text: plainButton.text
            textFormat: Text.PlainText
        }
    }
    Button { id: styledButton }
    Label {
        id: label
        textFormat: Text.PlainText
    }
    Dialog { id: dialog }
    Action { id: copyAction }
    Menu { id: menu }
    TextField { id: field }

    function show(text) {
        plainButton.text = text
        label.text = text
        styledButton.text = outside // reported
        styledButton.text += outside // reported
        dialog.title = outside // reported
        copyAction.text = outside // reported
        copyAction.text = Lang.t("复制")
        menu.title = outside // reported
        field.placeholderText = outside // reported
        label.textFormat = Text.RichText // reported
        root.ToolTip.text = outside // reported
        ToolTip.text = Lang.t("复制")
        styledButton.palette.text = "red"
        if (styledButton.text === outside || styledButton.text == text)
            return
        // Tarvex's own text: the title is the dialog's fixed name.
        dialog.title = outside
    }

    Button {
        onClicked: text = outside // reported
    }
    Button {
        onClicked: {
            let text = outside
            console.log(text)
        }
    }
    Button {
        function retitle(text = outside) {
            console.log(text)
        }
        onClicked: palette.text = "red"
    }
}
