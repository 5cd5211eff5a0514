import QtQuick
import Tivalo

// The live information row: the channel's logo (or number) tile, the live dot, number,
// name and badges, the programme now with its times, bar and minutes left, and the next
// programme. `trailing` is placed at the end of the row (the back-to-live pill).
Item {
    id: row

    required property LiveInfoViewModel info
    property var badges: []
    property bool tvMode: false
    default property alias trailing: trailingSlot.data

    implicitHeight: Math.max(tile.height, texts.implicitHeight)

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: 88
        height: 88
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.08)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        clip: true

        Image {
            id: logo
            anchors.fill: parent
            anchors.margins: 10
            source: row.info.logo
            sourceSize.width: 220
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity {
                enabled: !row.tvMode
                NumberAnimation { duration: 200 }
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: logo.status !== Image.Ready
            text: row.info.channelNumber
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 34
            font.weight: Font.Bold
        }
    }

    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 18
        anchors.right: trailingSlot.left
        anchors.rightMargin: trailingSlot.width > 0 ? 16 : 0
        anchors.bottom: parent.bottom
        spacing: 4

        Row {
            width: parent.width
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                radius: 4.5
                color: Theme.redAccent
            }
            Text {
                id: numberText
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: row.info.channelNumber
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 13
                font.bold: true
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "•"
                color: Qt.rgba(1, 1, 1, 0.5)
                font.pixelSize: 13
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, parent.width - x - badgeRow.width - 8))
                text: row.info.channelName
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 13
                font.bold: true
                font.letterSpacing: L10n.letterSpacing(text, 0.8)
                elide: Text.ElideRight
            }
            Row {
                id: badgeRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Repeater {
                    model: row.badges
                    delegate: PlayerBadge {
                        required property string modelData
                        text: modelData
                        highlighted: true
                    }
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: row.info.titleText
            color: row.info.hasProgramme ? "white" : Qt.rgba(1, 1, 1, 0.55)
            font.family: Theme.titleFont
            font.pixelSize: 26
            font.weight: row.info.hasProgramme ? Font.Bold : Font.Medium
            elide: Text.ElideRight
        }
        Row {
            visible: row.info.hasProgramme
            width: Math.min(parent.width, 520)
            spacing: 10
            Text {
                id: startLabel
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: row.info.startText
                color: Qt.rgba(1, 1, 1, 0.75)
                font.pixelSize: 13
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, parent.width - startLabel.width - endLabel.width - leftLabel.width - 3 * parent.spacing)
                height: 4
                radius: 2
                visible: row.info.fraction >= 0
                color: Qt.rgba(1, 1, 1, 0.2)
                Rectangle {
                    width: parent.width * Math.max(0, row.info.fraction)
                    height: parent.height
                    radius: 2
                    color: Theme.redAccent
                }
            }
            Text {
                id: endLabel
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: row.info.endText
                color: Qt.rgba(1, 1, 1, 0.75)
                font.pixelSize: 13
            }
            Text {
                id: leftLabel
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: row.info.minutesLeftText
                color: "#FF8A80"
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Row {
            visible: row.info.hasNext
            width: parent.width
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: row.info.nextLabel
                color: Qt.rgba(1, 1, 1, 0.55)
                font.pixelSize: 12
                font.bold: true
                font.letterSpacing: L10n.letterSpacing(text, 1)
            }
            Text {
                textFormat: Text.PlainText
                text: row.info.nextStartText
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 12
            }
            Text {
                textFormat: Text.PlainText
                width: Math.max(0, parent.width - x)
                text: row.info.nextTitle
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
    }

    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: childrenRect.width
        height: childrenRect.height
    }
}
