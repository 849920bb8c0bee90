import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Captions
import Tarvex.Views.Library

// The detail pane: the shown record's title, metadata, storage, course, notes and actions over
// the list of its captions; or, with no record ready, an invitation to choose one.
Item {
    id: pane
    required property RecordsViewModel model

    Column {
        objectName: "detailEmptyState"
        visible: !pane.model.hasDetail
        anchors.centerIn: parent
        width: Math.min(pane.width - 48, 360)
        spacing: Design.spacingMedium
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "text.book.closed"
            size: 32
            color: Design.secondaryText
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: Lang.t("选择一堂记录，继续阅读。")
            font: Design.secondary
            color: Design.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    // The header and the divider under it stand above the captions. In a pane too low to leave
    // the captions a third of it, they scroll with the captions instead, at the top of the list,
    // so that every caption can still be read whole.
    readonly property bool headerScrolls: pane.height - detailTop.height < pane.height / 3

    Item {
        id: detailTop
        objectName: "detailTop"
        parent: pane.headerScrolls && captions.headerItem ? captions.headerItem.slot : pane
        visible: pane.model.hasDetail
        width: pane.width
        height: divider.y + divider.height
    }

    Column {
        id: header
        objectName: "detailHeader"
        parent: detailTop
        visible: pane.model.hasDetail
        x: 24
        y: 24
        width: pane.width - 48
        spacing: Design.spacingMedium

        TextEdit {
            textFormat: TextEdit.PlainText
            objectName: "detailTitle"
            width: parent.width
            text: pane.model.detailTitle
            font: Design.detailTitle
            color: Design.primaryText
            readOnly: true
            selectByMouse: true
            selectionColor: Design.textSelection
            wrapMode: TextEdit.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            textFormat: Text.PlainText
            objectName: "detailMeta"
            width: parent.width
            text: pane.model.detailMeta
            font: Design.secondary
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
        Item {
            width: parent.width
            height: Math.max(storage.implicitHeight, uploadButton.visible ? uploadButton.implicitHeight : 0)
            Row {
                id: storage
                anchors.verticalCenter: parent.verticalCenter
                spacing: Design.spacingSmall
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: pane.model.storageCloud ? "icloud" : "internaldrive"
                    size: 14
                    color: Design.secondaryText
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "detailStorage"
                    anchors.verticalCenter: parent.verticalCenter
                    text: Lang.t(pane.model.storageLabel)
                    font: Design.caption
                    color: Design.secondaryText
                }
            }
            ActionButton {
                id: uploadButton
                objectName: "storageUploadButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: pane.model.canUpload
                text: Lang.t("上传到云端")
                symbol: "icloud.and.arrow.up"
                tint: Design.accent
                enabled: pane.model.uploadButtonEnabled
                onClicked: pane.model.upload(false)
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "detailCourse"
            width: parent.width
            text: Lang.t(pane.model.courseName)
            font: Design.caption
            color: Design.secondaryText
            elide: Text.ElideRight
        }
        Loader {
            objectName: "coursePicker"
            active: pane.model.showsCoursePicker
            visible: active
            width: parent.width
            sourceComponent: CourseSelectionView {
                width: parent ? parent.width : 0
                directory: pane.model.courses
                selection: pane.model.courseId
                snapshot: pane.model.courseSnapshot
                compact: false
                choosable: pane.model.coursePickerEnabled
                onChosen: id => pane.model.chooseCourse(id)
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "courseNote"
            visible: pane.model.courseNote !== ""
            width: parent.width
            text: Lang.t(pane.model.courseNote)
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            objectName: "uploadNote"
            visible: pane.model.canUpload
            width: parent.width
            text: Lang.t("原文与译文 · %@。点击上传即保存至云端，可在其他设备读取；不上传音频。",
                         [pane.model.uploadSizeDescription])
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
        Row {
            objectName: "interruptedNotice"
            visible: pane.model.interrupted
            spacing: Design.spacingSmall
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "exclamationmark.circle"
                size: 14
                color: Design.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("未正常结束 · 已写入的文字仍可阅读")
                font: Design.caption
                color: Design.secondaryText
            }
        }
        // The labelled bar where it fits, else the compact one.
        Item {
            width: parent.width
            height: fullBar.visible ? fullBar.implicitHeight : compactBar.implicitHeight
            RecordActions {
                id: fullBar
                objectName: "fullActions"
                width: parent.width
                visible: implicitWidth <= parent.width
                model: pane.model
            }
            RecordActions {
                id: compactBar
                objectName: "compactActions"
                width: parent.width
                visible: !fullBar.visible
                compact: true
                model: pane.model
            }
        }
    }

    Rectangle {
        id: divider
        parent: detailTop
        visible: pane.model.hasDetail
        y: header.y + header.height + 24
        width: pane.width
        height: 1
        color: Design.separator
    }

    ListView {
        id: captions
        objectName: "captionList"
        visible: pane.model.hasDetail
        y: pane.headerScrolls ? 0 : detailTop.height
        height: pane.height - y
        width: pane.width
        clip: true
        spacing: Design.spacingExtraLarge
        topMargin: pane.headerScrolls ? 0 : Design.spacingExtraLarge
        bottomMargin: Design.spacingExtraLarge
        boundsBehavior: Flickable.StopAtBounds
        model: pane.model.captionRows
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        readonly property real lineWidth: Math.min(760, width - 48)
        // Another record starts at its top.
        readonly property string shownId: pane.model.selectedId
        onShownIdChanged: positionViewAtBeginning()

        header: Column {
            // Where the record's header lies while it scrolls with the captions.
            readonly property Item slot: headerSlot
            width: captions.width
            Item {
                id: headerSlot
                width: parent.width
                height: pane.headerScrolls ? detailTop.height + Design.spacingExtraLarge : 0
                // The list keeps its first caption in place as the header above it grows (another
                // record, or the header coming in): the header shows from its top again, unless
                // the reader has scrolled on into the captions.
                onHeightChanged: {
                    if (captions.contentY <= 0)
                        Qt.callLater(() => captions.positionViewAtBeginning())
                }
            }
            Column {
                objectName: "bodyNotice"
                visible: pane.model.bodyNotice !== ""
                height: visible ? implicitHeight : 0
                x: 24
                width: captions.lineWidth
                spacing: Design.spacingLarge
                Text {
                    textFormat: Text.PlainText
                    objectName: "bodyNoticeText"
                    width: parent.width
                    text: Lang.t(pane.model.bodyNotice)
                    font: Design.secondary
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
                ActionButton {
                    objectName: "bodyDownloadButton"
                    visible: pane.model.offersBodyDownload
                    text: Lang.t("下载正文")
                    symbol: "icloud.and.arrow.down"
                    tint: Design.accent
                    enabled: pane.model.cloudRetryEnabled
                    onClicked: pane.model.download()
                }
            }
        }

        delegate: Column {
            id: caption
            required property int index
            required property string segmentId
            required property string clock
            required property string source
            required property bool showsSource
            required property bool sourceConfirmed
            required property int confirmedPrefixLength
            required property string translation
            required property bool showsTranslation
            required property bool translationMissing
            objectName: "caption-" + segmentId
            x: 24
            width: captions.lineWidth
            spacing: Design.spacingMedium
            Text {
                textFormat: Text.PlainText
                text: caption.clock
                font: Design.caption
                color: Design.secondaryText
            }
            LookupText {
                objectName: "captionSource"
                visible: caption.showsSource
                width: parent.width
                height: visible ? implicitHeight : 0
                lookup: pane.model.lookup
                segmentID: caption.segmentId
                source: caption.source
                sourceConfirmed: caption.sourceConfirmed
                confirmedPrefixLength: caption.confirmedPrefixLength
                sourceFontSize: pane.model.sourceFontSize
            }
            TextEdit {
                textFormat: TextEdit.PlainText
                objectName: "captionTranslation"
                visible: caption.showsTranslation
                width: parent.width
                text: caption.translationMissing ? Lang.t("未保存译文") : caption.translation
                font.family: caption.translationMissing ? Design.secondary.family : Design.body.family
                font.pixelSize: caption.translationMissing ? Design.secondary.pixelSize
                                                           : pane.model.translationFontSize
                font.weight: caption.translationMissing ? Font.Normal : Font.DemiBold
                color: caption.translationMissing ? Design.secondaryText : Design.primaryText
                readOnly: true
                selectByMouse: true
                selectionColor: Design.textSelection
                wrapMode: TextEdit.Wrap
            }
        }

        Connections {
            target: pane.model
            function onScrollToCaption(row) {
                captions.positionViewAtIndex(row, ListView.Center)
            }
        }
    }
}
