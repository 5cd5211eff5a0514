import QtQuick
import QtQuick.Controls
import Tivalo

// What the guide shows instead of the grid or the results: an icon, a title, a message
// and, for a guide that could not be loaded, a retry.
Column {
    id: state

    property string glyph
    property string title
    property string message
    property bool retry: false
    // The retry is drawn as a TV card (tinted and framed while it has focus) in TV mode.
    property bool tvMode: AppContext.tvMode
    signal retried()

    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 460)
    spacing: 12

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        textFormat: Text.PlainText
        text: state.glyph
        font.family: Theme.iconFont
        font.pixelSize: 64
        color: Qt.rgba(1, 1, 1, 0.35)
        Accessible.ignored: true
    }
    Text {
        width: parent.width
        textFormat: Text.PlainText
        text: state.title
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "white"
        font.family: Theme.titleFont
        font.pixelSize: 20 * Theme.textScale
        font.bold: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        textFormat: Text.PlainText
        text: state.message
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 15 * Theme.textScale
    }
    Item { width: 1; height: 8; visible: state.retry }
    FocusableCard {
        objectName: "epg_retry"
        visible: state.retry
        anchors.horizontalCenter: parent.horizontalCenter
        width: retryRow.implicitWidth + 40
        height: 44
        borderRadius: 22
        tvMode: state.tvMode
        tvRedTint: true
        hoverHighlight: false
        Accessible.name: L10n.tr.tryAgain
        onTap: state.retried()
        Rectangle {
            anchors.fill: parent
            radius: 22
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.brandRedLight }
                GradientStop { position: 1; color: Theme.brandRedDark }
            }
            Row {
                id: retryRow
                anchors.centerIn: parent
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    text: "\ue5d5"
                    font.family: Theme.iconFont
                    font.pixelSize: 20
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    text: L10n.tr.tryAgain
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                    font.bold: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
