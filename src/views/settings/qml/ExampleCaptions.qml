import QtQuick
import Tarvex.Controls
import Tarvex.Views.Settings

// The two sample captions in the reading settings: the source sample unless only the
// translation is shown, the translation sample unless only the source is shown. The samples are
// fixed texts in both interface languages.
Column {
    id: samples
    required property SettingsViewModel model

    spacing: Design.spacingMedium

    Text {
        textFormat: Text.PlainText
        objectName: "sourceSample"
        visible: samples.model.showsSourceSample
        width: samples.width
        text: "Today we will discuss statistical inference."
        font: Qt.font({ family: Design.body.family, pixelSize: samples.model.sourceFontSize,
                        weight: Font.Medium })
        color: Design.primaryText
        wrapMode: Text.Wrap
    }
    Text {
        textFormat: Text.PlainText
        objectName: "translationSample"
        visible: samples.model.showsTranslationSample
        width: samples.width
        // "今天我们将讨论统计推断。", escaped: a sample shown as it is in every interface
        // language, not a key of the string tables.
        text: "\u4eca\u5929\u6211\u4eec\u5c06\u8ba8\u8bba\u7edf\u8ba1\u63a8\u65ad\u3002"
        font: Qt.font({ family: Design.body.family, pixelSize: samples.model.translationFontSize,
                        weight: Font.DemiBold })
        color: Design.primaryText
        wrapMode: Text.Wrap
    }
}
