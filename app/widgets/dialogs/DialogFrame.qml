import QtQuick
import Tivalo

// A modal dialog's frame: a scrim over the whole window and a dark card in its middle, at
// most `maxWidth` wide, holding the dialog's content (a column). A tap on the scrim and the
// back keys (Escape, Back) are reported; the dialog decides whether they close it.
FocusScope {
    id: frame

    property real maxWidth: 480
    property string heading
    default property alias content: body.data
    signal outsideTapped()
    signal backRequested()

    anchors.fill: parent
    focus: visible

    Keys.onEscapePressed: frame.backRequested()
    Keys.onBackPressed: frame.backRequested()
    // Tab and Shift+Tab go round the dialog's own controls, text fields among them: the page
    // behind stays out of reach while the dialog is open.
    TabRing.enabled: visible
    // The remote's arrows stay inside the dialog, and once it is hidden the control that
    // opened it has the keyboard back.
    DirectionalFocus.enabled: true
    DirectionalFocus.dialog: true

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.62)
        MouseArea {
            anchors.fill: parent
            onClicked: frame.outsideTapped()
        }
    }

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: Math.min(frame.width - 32, frame.maxWidth)
        height: Math.min(frame.height - 32, column.implicitHeight + 48)
        radius: 20
        color: Theme.toastCard
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
        clip: true

        // Taps on the card stay on the card.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: column
            x: 24
            y: 24
            width: card.width - 48
            spacing: 16

            PlainLabel {
                width: parent.width
                text: frame.heading
                visible: text.length > 0
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 22 * Theme.textScale
                font.bold: true
                wrapMode: Text.Wrap
                // A screen reader (and the remote's user) learns what the dialog asks by its heading.
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Column {
                id: body
                width: parent.width
                spacing: 16
            }
        }
    }
}
