import QtQuick
import Tivalo

// The title above a card of the desktop settings tabs: a short red bar and the title in
// capitals.
Row {
    id: row

    property string title

    spacing: 8
    Accessible.role: Accessible.Heading
    Accessible.name: row.title

    Rectangle {
        width: 3
        height: 13
        radius: 2
        anchors.verticalCenter: parent.verticalCenter
        gradient: Gradient {
            GradientStop { position: 0; color: "#ff3b3b" }
            GradientStop { position: 1; color: "#b30f1e" }
        }
    }
    Text {
        textFormat: Text.PlainText
        text: row.title.toUpperCase()
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 12 * Theme.textScale
        font.bold: true
        // Arabic letters are joined: spacing them apart would break the words.
        font.letterSpacing: L10n.letterSpacing(text, 1.5)
        Accessible.ignored: true
    }
}
