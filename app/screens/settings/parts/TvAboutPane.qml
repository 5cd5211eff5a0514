import QtQuick
import Tivalo

// The TV about pane: the application's name and what it is, then the update check and
// TMDB's attribution. The same whether or not an account is signed in.
TvSettingsPane {
    id: pane
    objectName: "tvAboutPane"
    title: L10n.tr.about

    signal updateCheckRequested()
    signal attributionRequested()

    TvSettingsCard {
        Item {
            width: parent.width
            height: 56 + 40

            Rectangle {
                id: badge
                x: 20
                y: 20
                width: 56
                height: 56
                radius: 14
                color: Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.15)

                Text {
                    anchors.centerIn: parent
                    text: "\ue639" // live tv
                    textFormat: Text.PlainText
                    color: Theme.redAccent
                    font.family: Theme.iconFont
                    font.pixelSize: 30
                    Accessible.ignored: true
                }
            }
            Column {
                anchors.left: badge.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: badge.verticalCenter
                spacing: 4

                Text {
                    text: "Tivalo"
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 20 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                PlainLabel {
                    objectName: "aboutTagline"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: L10n.tr.iptvPlayerForDesktopAndTv
                    color: Qt.rgba(1, 1, 1, 0.54)
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                }
            }
        }
    }
    TvSettingsCard {
        TvSettingsRow {
            objectName: "tvCheckForUpdates"
            title: L10n.tr.checkForUpdates
            subtitle: L10n.tr.checkForUpdatesSubtitle
            icon: "\ue923" // update
            iconColor: Theme.greenAccent
            showTrailing: true
            onActivated: pane.updateCheckRequested()
        }
        TvSettingsRow {
            objectName: "tvTmdbAttribution"
            title: "TMDB"
            subtitle: L10n.tr.tmdbAttributionShort
            icon: "\ue02c" // movie
            iconColor: "#01b4e4"
            showTrailing: true
            onActivated: pane.attributionRequested()
        }
    }
}
