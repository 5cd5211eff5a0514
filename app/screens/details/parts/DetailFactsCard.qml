import QtQuick
import Tivalo

// The facts of the lean-back page (date, running time, seasons, genres, director,
// sources), one line each with its icon.
Rectangle {
    id: card

    property var facts: []

    width: 262
    height: lines.implicitHeight + 28
    radius: 18
    color: Qt.rgba(0, 0, 0, 0.4)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)

    Column {
        id: lines
        x: 16
        y: 14
        width: parent.width - 32
        spacing: 10
        Repeater {
            model: card.facts
            delegate: Row {
                id: line
                required property var modelData
                width: lines.width
                spacing: 10
                Accessible.role: Accessible.StaticText
                Accessible.name: line.modelData.text
                Text {
                    textFormat: Text.PlainText
                    text: {
                        const icon = line.modelData.icon
                        return icon === "event" ? "\ue878" : icon === "clock" ? "\ue8b5"
                             : icon === "film" ? "\ue02c" : icon === "camera" ? "\ue04b"
                             : icon === "list" ? "\ue896" : "\ue51e"
                    }
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.iconFont
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    width: line.width - 26
                    text: line.modelData.text
                    color: Qt.rgba(1, 1, 1, 0.88)
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }
}
