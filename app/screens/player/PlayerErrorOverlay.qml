import QtQuick
import QtQuick.Layouts
import Tivalo

// The full-page overlay shown once the player gave up on a stream: a dark veil, the error
// icon, title and line, and Retry / Go Back / "Why did playback fail?". The same title
// whatever made playback fail; the line is the screen's (a refused certificate is named).
Rectangle {
    id: overlay

    // In TV mode the remote lands on Retry when the overlay appears.
    property bool takeFocus: false
    property string detail: L10n.tr.connectionFailed

    signal retry()
    signal back()
    signal diagnose()

    color: Qt.rgba(0, 0, 0, 0.82)

    Component.onCompleted: if (takeFocus) retryButton.forceActiveFocus(Qt.TabFocusReason)

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 760)
            anchors.centerIn: parent
            spacing: 14

            Text {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "\ue000"
                color: Theme.redAccent
                font.family: Theme.iconFont
                Accessible.ignored: true
                font.pixelSize: 64
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.tr.playbackError
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 28
                font.bold: true
                wrapMode: Text.WordWrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                objectName: "errorDetail"
                text: overlay.detail
                color: Qt.rgba(1, 1, 1, 0.75)
                font.pixelSize: 17
                wrapMode: Text.WordWrap
            }
            Flow {
                Layout.topMargin: 10
                spacing: 12
                // As wide as the three buttons in one row when they fit, so the row centres.
                Layout.fillWidth: false
                Layout.preferredWidth: Math.min(column.width, retryButton.width + backButton.width + diagnoseButton.width + 2 * spacing)
                Layout.alignment: Qt.AlignHCenter

                PlayerTextButton {
                    id: retryButton
                    objectName: "retryButton"
                    glyph: "\ue5d5"
                    label: L10n.tr.retry
                    kind: "filled"
                    onTap: overlay.retry()
                    KeyNavigation.right: backButton
                }
                PlayerTextButton {
                    id: backButton
                    label: L10n.tr.goBack
                    kind: "outlined"
                    onTap: overlay.back()
                    KeyNavigation.left: retryButton
                    KeyNavigation.right: diagnoseButton
                }
                PlayerTextButton {
                    id: diagnoseButton
                    glyph: "\ue8fd"
                    label: L10n.tr.diagnoseStream
                    kind: "text"
                    onTap: overlay.diagnose()
                    KeyNavigation.left: backButton
                }
            }
        }
    }
}
