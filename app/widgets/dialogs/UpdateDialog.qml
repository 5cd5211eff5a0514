import QtQuick
import Tivalo

// The update offer: the release's title with the running and the new version, its notes
// when it has any, and the "later" and "update" buttons. A forced update has no "later"
// button and ignores back and taps outside.
DialogFrame {
    id: dialog

    property UpdateDialogModel model: UpdateDialogModel {}
    property bool tvMode: false

    maxWidth: 480
    visible: dialog.model.open
    onOutsideTapped: dialog.model.dismiss()
    onBackRequested: dialog.model.dismiss()

    Row {
        width: parent.width
        spacing: 14

        Rectangle {
            width: 52
            height: 52
            radius: 26
            color: Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.16)
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\ue923"
                color: Theme.redAccent
                font.family: Theme.iconFont
                Accessible.ignored: true
                font.pixelSize: 28
            }
        }

        Column {
            width: parent.width - 52 - parent.spacing
            spacing: 8

            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: dialog.model.title
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
                wrapMode: Text.Wrap
            }

            Row {
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "v" + dialog.model.currentVersion
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\ue5c8"
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 16
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: latest.implicitWidth + 16
                    height: latest.implicitHeight + 6
                    radius: height / 2
                    color: Theme.greenAccent
                    Text {
                        id: latest
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "v" + dialog.model.latestVersion
                        color: "black"
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        font.bold: true
                    }
                }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 8
        visible: dialog.model.hasNotes

        Text {
            textFormat: Text.PlainText
            text: L10n.tr.whatsNew
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.bold: true
        }

        Rectangle {
            width: parent.width
            height: Math.min(notesText.implicitHeight + 24, 180)
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.06)

            Flickable {
                anchors.fill: parent
                anchors.margins: 12
                contentHeight: notesText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Text {
                    id: notesText
                    textFormat: Text.PlainText
                    width: parent.width
                    text: dialog.model.releaseNotes
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    lineHeight: 1.3
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Row {
        anchors.right: parent.right
        spacing: 12

        DialogButton {
            id: laterButton
            visible: !dialog.model.forced
            label: L10n.tr.maybeLater
            tvMode: dialog.tvMode
            onTap: dialog.model.dismiss()
            KeyNavigation.right: updateButton
        }
        DialogButton {
            id: updateButton
            primary: true
            glyph: "\ue2c4"
            label: L10n.tr.updateNow
            tvMode: dialog.tvMode
            autofocus: dialog.tvMode
            onTap: dialog.model.update()
            KeyNavigation.left: laterButton
        }
    }
}
