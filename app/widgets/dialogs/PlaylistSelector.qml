import QtQuick
import QtQuick.Layouts
import Tivalo

// The inline playlist picker of the profile dialogs: every stored playlist, the caller's
// choice marked, and a card that adds a new playlist. It keeps no choice of its own:
// `selected(id)` reports one, and the caller hands it back as `selectedKey`.
// `addRequested()` asks the caller to open the setup screen for a new playlist.
ColumnLayout {
    id: selector

    property alias selectedKey: rows.selectedKey
    signal selected(string playlistId)
    signal addRequested()

    spacing: 8

    PlaylistSelectorModel {
        id: rows
    }

    PlainLabel {
        Layout.fillWidth: true
        text: L10n.tr.playlist
        color: Qt.rgba(1, 1, 1, 0.75)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        font.weight: Font.Bold
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: rows.count === 0
        text: L10n.tr.youDonTHaveAPlaylist
        color: Qt.rgba(1, 1, 1, 0.75)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        wrapMode: Text.Wrap
    }

    Repeater {
        model: rows

        FocusableCard {
            id: row
            required property string playlistId
            required property string title
            required property string kindLabel
            required property bool selected
            required property bool onDevice

            implicitWidth: 240
            implicitHeight: onDevice ? 48 : 64
            Layout.fillWidth: true
            borderRadius: 10
            tvRedTint: true
            Accessible.name: row.title
            onTap: selector.selected(row.playlistId)

            Rectangle {
                anchors.fill: parent
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: row.selected ? "#b30f1e" : Qt.rgba(1, 1, 1, 0.06) }
                    GradientStop { position: 1; color: row.selected ? "#7a0a14" : Qt.rgba(1, 1, 1, 0.06) }
                }
                border.width: row.selected ? 0 : 1
                border.color: Qt.rgba(1, 1, 1, 0.14)
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: row.selected ? "\ue86c" : "\ue05f" // check_circle / playlist_play
                    color: "white"
                    font.family: Theme.avatarFont
                    Accessible.ignored: true
                    font.pixelSize: 20
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    PlainLabel {
                        Layout.fillWidth: true
                        text: row.title
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        visible: !row.onDevice
                        text: L10n.tr.playlistNotOnThisDevice
                        color: "#ffb74d"
                        font.family: Theme.bodyFont
                        font.pixelSize: 11 * Theme.textScale
                        elide: Text.ElideRight
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    text: row.kindLabel
                    color: row.selected ? "white" : Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 12 * Theme.textScale
                    font.weight: Font.Bold
                }
            }
        }
    }

    FocusableCard {
        implicitWidth: 240
        implicitHeight: 48
        Layout.fillWidth: true
        borderRadius: 10
        tvRedTint: true
        Accessible.name: L10n.tr.addNewPlaylist
        onTap: selector.addRequested()

        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 24
            color: "transparent"
            border.width: 1.5
            border.color: Theme.redAccent
        }
        Row {
            anchors.centerIn: parent
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: "\ue145" // add
                color: Theme.redAccent
                font.family: Theme.avatarFont
                Accessible.ignored: true
                font.pixelSize: 20
            }
            Text {
                textFormat: Text.PlainText
                text: L10n.tr.addNewPlaylist
                color: Theme.redAccent
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                font.weight: Font.DemiBold
            }
        }
    }
}
