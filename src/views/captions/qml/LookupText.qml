import QtQuick
import Tarvex.Controls
import Tarvex.Views.Captions

// One caption's source text whose words can be looked up: the words are hit-tested by the text
// item, and the anchor over the selected word presents its definitions.
Item {
    id: row
    // The surface's WordLookupController.
    property QtObject lookup
    property string segmentID
    property string source
    property bool sourceConfirmed: false
    property int confirmedPrefixLength: 0
    property real sourceFontSize: 22
    // Left unset, the anchor uses the presenter the application installed.
    property QtObject presenter: null

    readonly property alias text: text
    readonly property alias anchor: anchor

    implicitWidth: text.implicitWidth
    implicitHeight: text.implicitHeight

    LookupTextItem {
        id: text
        width: row.width
        height: implicitHeight
        lookup: row.lookup
        segmentID: row.segmentID
        source: row.source
        sourceConfirmed: row.sourceConfirmed
        confirmedPrefixLength: row.confirmedPrefixLength
        fontSize: row.sourceFontSize
        primaryColor: Design.primaryText
        secondaryColor: Design.secondaryText
        highlightColor: Design.wordHighlight
        selectionColor: Design.textSelection
        // Seen by assistive technologies as a paragraph of its words, each with a look-up action.
        Accessible.role: Accessible.Paragraph
        Accessible.name: row.source
    }

    WordAnchor {
        id: anchor
        visible: text.hasAnchor
        x: text.anchorRect.x
        y: text.anchorRect.y
        width: text.anchorRect.width
        height: text.anchorRect.height
        lookup: row.lookup
        presenter: row.presenter
        segmentID: row.segmentID
        offset: text.anchorOffset
        word: text.anchorWord
        fontSize: row.sourceFontSize
    }
}
