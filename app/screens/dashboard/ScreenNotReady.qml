import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The page a screen opens on while that screen has no content yet: the dashboard's empty
// state with a way back. `screenName` tells which screen was asked for.
Item {
    id: page

    property string screenName

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 16

        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: "\ue88e" // information
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 64
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr.contentNotFound
            font.family: Theme.titleFont
            font.pixelSize: 22 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
        }
        ActionButton {
            objectName: "screen_not_ready_back"
            Layout.alignment: Qt.AlignHCenter
            focus: true
            accent: true
            text: L10n.tr.goBack
            onClicked: AppContext.navigator.pop()
        }
    }
}
