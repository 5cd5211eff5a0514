import QtQuick
import QtQuick.Controls
import Tivalo

// The scheduled recordings: the conditions, then one row per plan (its name, its start and
// the label of its stored status) with a button that removes it at once.
Item {
    id: screen
    objectName: "recording_plans_screen"

    property bool tvMode: AppContext.tvMode
    property RecordingPlansModel plans: RecordingPlansModel {}

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    Row {
        id: bar
        x: 12
        height: 64
        spacing: 16
        EpgIconButton {
            objectName: "plans_back"
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\ue5c4"
            label: L10n.tr.goBack
            onActivated: AppContext.navigator.pop()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: L10n.tr.scheduledRecordings
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 22 * Theme.textScale
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Text {
        id: conditions
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        textFormat: Text.PlainText
        text: L10n.tr.recordingConditions
        wrapMode: Text.Wrap
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
    }

    ListView {
        objectName: "plans_list"
        anchors.top: conditions.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        clip: true
        spacing: 6
        keyNavigationEnabled: false
        model: screen.plans
        delegate: Rectangle {
            id: entry
            required property int index
            required property string name
            required property string subtitle
            width: ListView.view.width
            height: 72
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.05)
            Column {
                x: 16
                width: parent.width - 80
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: entry.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                    font.bold: true
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: entry.subtitle
                    maximumLineCount: 2
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.bodyFont
                    font.pixelSize: 12 * Theme.textScale
                }
            }
            EpgIconButton {
                objectName: "plans_cancel_" + entry.index
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue5cd"
                label: L10n.tr.cancel
                onActivated: screen.plans.cancel(entry.index)
            }
        }
    }
}
