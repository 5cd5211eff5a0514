import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// "Why did playback fail?": the account check of the active playlist with its verdict, and
// advice on format and network. It shows no server, user name, password or stream address.
Item {
    id: page

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    DiagnosticsModel {
        id: diagnostics
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    RowLayout {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12

        ActionButton {
            objectName: "diagnostics_back"
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            KeyNavigation.down: diagnostics.running ? null : speedTestButton
            onClicked: AppContext.navigator.pop()
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.diagnoseStream
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: column.implicitHeight
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 720)
            spacing: 16

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.tr.diagnoseHelp
                font.pixelSize: 15 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.7)
            }

            BusyIndicator {
                objectName: "diagnostics_running"
                Layout.alignment: Qt.AlignHCenter
                visible: diagnostics.running
                running: diagnostics.running
            }

            Repeater {
                model: diagnostics.running ? [] : [
                    { icon: "\ue853", text: diagnostics.accountText },
                    { icon: "\ue63a", text: L10n.tr.diagnoseFormat },
                    { icon: "\ue640", text: L10n.tr.diagnoseNetwork }
                ]
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    Label {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignTop
                        text: modelData.icon
                        font.family: Theme.iconFont
                        font.pixelSize: 24
                        color: Theme.redAccent
                        Accessible.ignored: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: modelData.text
                        font.pixelSize: 15 * Theme.textScale
                        color: "white"
                    }
                }
            }

            RowLayout {
                visible: !diagnostics.running
                spacing: 12
                ActionButton {
                    id: speedTestButton
                    objectName: "diagnostics_speed_test"
                    accent: true
                    focus: true
                    text: L10n.tr.speedTest
                    KeyNavigation.right: retryButton
                    onClicked: diagnostics.openSpeedTest()
                }
                ActionButton {
                    id: retryButton
                    objectName: "diagnostics_retry"
                    text: L10n.tr.retry
                    KeyNavigation.left: speedTestButton
                    onClicked: diagnostics.retry()
                }
            }
        }
    }
}
