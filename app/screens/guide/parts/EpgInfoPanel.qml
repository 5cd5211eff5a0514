import QtQuick
import QtQuick.Controls
import Tivalo

// The panel of the highlighted programme: logo, channel line, title, the time line (with
// the minutes left, the live badge and the progress while it runs) and, when there is room,
// the description. A hint while nothing is highlighted.
Item {
    id: panel

    property EpgGridModel guide
    property bool tvMode: false
    readonly property var info: guide ? guide.panel : ({})
    readonly property bool empty: info.title === undefined

    height: 96
    clip: true

    Row {
        objectName: "epg_info_hint"
        visible: panel.empty
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Text {
            textFormat: Text.PlainText
            text: "\ue88e"
            font.family: Theme.iconFont
            font.pixelSize: 22
            color: Qt.rgba(1, 1, 1, 0.45)
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            text: L10n.tr.selectProgramHint
            color: Qt.rgba(1, 1, 1, 0.45)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Item {
        objectName: "epg_info_panel"
        visible: !panel.empty
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        opacity: panel.empty ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 160 } }

        Rectangle {
            id: logoBox
            width: 56; height: 56; radius: 8
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(1, 1, 1, 0.06)
            EpgChannelLogo {
                anchors.fill: parent
                inset: 4
                logo: panel.info.logo || ""
                memCacheWidth: 160
                tvMode: panel.tvMode
            }
        }

        readonly property bool showsDescription: panel.width >= 700 && (panel.info.description || "") !== ""
        readonly property real rest: width - logoBox.width - 16

        Column {
            id: texts
            anchors.left: logoBox.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.showsDescription ? parent.rest * 3 / 7 : parent.rest
            spacing: 3
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: panel.info.channelLine || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
            }
            Text {
                objectName: "epg_info_title"
                width: parent.width
                textFormat: Text.PlainText
                text: panel.info.title || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 17 * Theme.textScale
                font.bold: true
            }
            Row {
                spacing: 8
                width: parent.width
                Text {
                    textFormat: Text.PlainText
                    text: "\ue8b5"
                    font.family: Theme.iconFont
                    font.pixelSize: 14
                    color: Qt.rgba(1, 1, 1, 0.6)
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                Text {
                    width: parent.width - 80
                    textFormat: Text.PlainText
                    text: panel.info.timeLine || ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Qt.rgba(1, 1, 1, 0.75)
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    visible: panel.info.live === true
                    width: liveText.implicitWidth + 10; height: 18; radius: 4
                    color: Theme.redAccent
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: liveText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: L10n.tr.live
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 10 * Theme.textScale
                        font.bold: true
                    }
                }
            }
            Rectangle {
                visible: panel.info.live === true
                width: parent.width; height: 3; radius: 1.5
                color: Qt.rgba(1, 1, 1, 0.12)
                Rectangle {
                    width: parent.width * (panel.info.progress || 0)
                    height: parent.height; radius: 1.5
                    color: Theme.redAccent
                }
            }
        }

        Rectangle {
            visible: parent.showsDescription
            anchors.left: texts.right
            anchors.leftMargin: 12
            width: 1
            height: 64
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(1, 1, 1, 0.12)
        }
        Text {
            visible: parent.showsDescription
            anchors.left: texts.right
            anchors.leftMargin: 25
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: panel.info.description || ""
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 4
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
        }
    }
}
