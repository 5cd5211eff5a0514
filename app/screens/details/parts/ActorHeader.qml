import QtQuick
import Tivalo

// The person page's header: the 120 px round photo (a person icon without one) and, 20 px
// to its right, the name, the department in red and the birth data.
Item {
    id: header

    property ActorModel actor

    implicitHeight: Math.max(photo.height, texts.implicitHeight) + 40

    Item {
        id: photo
        y: 20
        width: 120
        height: 120
        Rectangle {
            anchors.fill: parent
            radius: 60
            color: Qt.rgba(1, 1, 1, 0.1)
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: header.actor.photoUrl.length === 0
            text: "\ue7fd" // person
            color: Qt.rgba(1, 1, 1, 0.38)
            font.family: Theme.iconFont
            font.pixelSize: 56
            Accessible.ignored: true
        }
        ContentImage {
            anchors.fill: parent
            visible: header.actor.photoUrl.length > 0
            imageUrl: header.actor.photoUrl
            fit: Image.PreserveAspectCrop
            memCacheWidth: 342
            Accessible.ignored: true
        }
        // The round edge: a ring in the page's colour over the square picture's corners.
        Rectangle {
            anchors.centerIn: parent
            width: 170
            height: 170
            radius: 85
            color: "transparent"
            border.width: 25
            border.color: Theme.page
            visible: header.actor.photoUrl.length > 0
        }
    }
    Column {
        id: texts
        anchors.left: photo.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.verticalCenter: photo.verticalCenter
        spacing: 6
        PlainLabel {
            objectName: "actor_name"
            width: parent.width
            text: header.actor.personName
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 24 * Theme.textScale
            font.bold: true
            wrapMode: Text.Wrap
        }
        PlainLabel {
            width: parent.width
            visible: text.length > 0
            text: header.actor.department
            color: Theme.redAccent
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            font.weight: Font.DemiBold
        }
        PlainLabel {
            width: parent.width
            visible: text.length > 0
            text: header.actor.birthLine
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
            wrapMode: Text.Wrap
        }
    }
}
