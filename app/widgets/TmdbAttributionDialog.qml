import QtQuick
import QtQuick.Controls
import Tivalo

// TMDB's attribution notice over the dimmed screen: the TMDB badge, the database's name, the
// notice in the interface language and TMDB's site (plain text, not a link). The close
// button has focus from the start, so a remote's select closes the dialog at once; a tap
// outside the card or Back closes it too. `closed` tells the opener.
DialogFrame {
    id: dialog

    signal closed()

    maxWidth: 440
    onBackRequested: dialog.close()
    onOutsideTapped: dialog.close()

    function close() {
        dialog.visible = false
        dialog.closed()
    }

    Component.onCompleted: if (visible) closeButton.forceActiveFocus()
    onVisibleChanged: if (visible) closeButton.forceActiveFocus()

    Item {
        width: parent.width
        height: closeButton.height

        AbstractButton {
            id: closeButton
            objectName: "tmdbAttributionClose"
            anchors.right: parent.right
            width: 36
            height: 36
            focus: true
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: L10n.tr.close
            // On hover only: a tip that follows focus would stand over the card on a TV.
            ToolTip.visible: hovered && dialog.visible && !(AppContext && AppContext.tvMode)
            ToolTip.text: L10n.tr.close
            ToolTip.delay: 500
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onSelectPressed: clicked()
            onClicked: dialog.close()

            background: Rectangle {
                radius: width / 2
                color: closeButton.activeFocus ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(1, 1, 1, 0.08)
                border.width: closeButton.activeFocus ? 2 : 0
                border.color: "white"
            }
            contentItem: Text {
                textFormat: Text.PlainText
                text: "\ue5cd" // close
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
        }
    }

    // TMDB's badge: the brand gradient holding the word in TMDB's dark blue.
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: badgeText.implicitWidth + 32
        height: badgeText.implicitHeight + 12
        radius: 8
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "#90CEA1" }
            GradientStop { position: 0.5; color: "#3CBEC9" }
            GradientStop { position: 1.0; color: "#01B4E4" }
        }
        Accessible.role: Accessible.Graphic
        Accessible.name: "TMDB"

        Text {
            id: badgeText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "TMDB"
            color: "#0D253F"
            font.family: Theme.titleFont
            font.pixelSize: 26
            font.weight: Font.Bold
        }
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: "The Movie Database"
        color: "white"
        font.family: Theme.titleFont
        font.pixelSize: 18 * Theme.textScale
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: L10n.tr.tmdbAttribution
        color: Qt.rgba(1, 1, 1, 0.75)
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: Artwork.tmdbSite
        color: "#01B4E4"
        font.family: Theme.bodyFont
        font.pixelSize: 12 * Theme.textScale
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
