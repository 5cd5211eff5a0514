import QtQuick
import QtQuick.Controls
import Tivalo

// A dialog's button: text on a dark or red fill, with a white frame while it has the
// keyboard or remote focus. Enter and space press it.
Button {
    id: control

    property bool accent: false
    property bool dimmed: false

    implicitHeight: 44
    // The background fills the button: the style's insets would draw it 12 pixels short,
    // and its vertical padding would leave the label less than a line.
    topInset: 0
    bottomInset: 0
    topPadding: 0
    bottomPadding: 0
    leftPadding: 18
    rightPadding: 18
    focusPolicy: Qt.StrongFocus
    font.family: Theme.bodyFont
    font.pixelSize: 15 * Theme.textScale
    font.weight: Font.DemiBold
    // Labels read as written in every style (some styles would set them in capitals).
    font.capitalization: Font.MixedCase

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        textFormat: Text.PlainText
        // The button itself is named (by its text or its Accessible.name); a glyph in the
        // label must not be read out on its own.
        Accessible.ignored: true
        text: control.text
        font: control.font
        // White on the dark red fill is about 7:1; the dimmed label still about 5:1.
        color: control.dimmed ? Qt.rgba(1, 1, 1, 0.62) : "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 10
        color: control.accent && !control.dimmed ? Theme.accentFill
             : control.down ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(1, 1, 1, 0.1)
        border.width: control.activeFocus ? 2 : 0
        border.color: "white"
    }
}
