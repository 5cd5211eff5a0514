import QtQuick
import QtQuick.Shapes
import Tivalo

// The card that offers the next episode: a thumbnail, the eyebrow, the season/episode
// line and the episode's title, and a white play disc with the countdown ring of an
// automatic continuation. Highlighted (brighter outline, 103 %) while hovered or, in TV
// mode, while the controls are hidden.
Item {
    id: card

    required property NextEpisodeCardViewModel card

    signal activated()

    implicitWidth: Math.min(card.card.maxWidth, Math.max(card.card.minWidth, row.implicitWidth + 24))
    implicitHeight: row.implicitHeight + 24
    scale: card.card.highlighted ? 1.03 : 1
    Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }

    HoverHandler {
        onHoveredChanged: card.card.hovered = hovered
    }
    TapHandler {
        onTapped: card.activated()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -6
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.35)
        opacity: 0.6
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0.06, 0.06, 0.06, 0.95)
        border.width: card.card.highlighted ? 2.5 : 1
        border.color: card.card.highlighted ? "white" : Qt.rgba(1, 1, 1, 0.14)
        Behavior on border.color { ColorAnimation { duration: 140 } }
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 12
        spacing: 12

        Rectangle {
            id: thumb
            visible: card.card.pictureUrl.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: 104
            height: 58
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.08)
            clip: true
            Image {
                id: picture
                anchors.fill: parent
                source: card.card.pictureUrl
                sourceSize.width: 312
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity {
                    enabled: !card.card.tvMode
                    NumberAnimation { duration: 200 }
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                text: "\ue02c"
                color: Qt.rgba(1, 1, 1, 0.4)
                font.family: Theme.iconFont
                Accessible.ignored: true
                font.pixelSize: 26
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.5; color: "transparent" }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.35) }
                }
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, card.card.maxWidth - 24 - (thumb.visible ? thumb.width + 12 : 0) - disc.width - 12 - 12))
            spacing: 3
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: card.card.eyebrow
                color: Qt.rgba(1, 1, 1, 0.55)
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: L10n.letterSpacing(text, 1.4)
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, parent.parent.parent.width)
                text: card.card.mainLine
                color: "white"
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                visible: text.length > 0
                width: Math.min(implicitWidth, 260)
                text: card.card.secondLine
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Item {
            id: disc
            anchors.verticalCenter: parent.verticalCenter
            width: 52
            height: 52

            Rectangle {
                anchors.centerIn: parent
                width: 58
                height: 58
                radius: 29
                visible: card.card.highlighted
                color: Qt.rgba(1, 1, 1, 0.18)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 42
                height: 42
                radius: 21
                color: "white"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue037"
                    color: "black"
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 28
                }
            }
            Shape {
                id: ring
                anchors.fill: parent
                visible: card.card.ringShown
                property real remaining: 1
                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.18)
                    strokeWidth: 3
                    fillColor: "transparent"
                    PathAngleArc { centerX: 26; centerY: 26; radiusX: 24; radiusY: 24; startAngle: -90; sweepAngle: 360 }
                }
                ShapePath {
                    strokeColor: Theme.redAccent
                    strokeWidth: 3
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc { centerX: 26; centerY: 26; radiusX: 24; radiusY: 24; startAngle: -90; sweepAngle: 360 * ring.remaining }
                }
                // Tied to the deadline: a new deadline starts a new run, the same one keeps it.
                NumberAnimation {
                    id: countdown
                    target: ring
                    property: "remaining"
                    from: 1
                    to: 0
                    duration: Math.max(1, card.card.ringDurationMs)
                    running: card.card.ringShown
                }
                Connections {
                    target: card.card
                    function onRingChanged() { countdown.restart() }
                }
            }
        }
    }
}
