import QtQuick
import QtQuick.Controls
import Tivalo

// The one dialog of a detail page's downloads, as its model asks: the source choice, a
// spinner while the size is asked, or the confirmation with its message. Back or a tap
// beside the card closes a question without an answer; the spinner cannot be closed. A
// question opens with the keyboard on its first control and keeps the arrows inside; once
// the flow is over, the control that started it gets the keyboard back.
Item {
    id: host
    objectName: "detail_download_dialog"

    property DownloadDialogModel dialog
    readonly property string kind: host.dialog ? host.dialog.kind : ""

    anchors.fill: parent
    visible: host.kind.length > 0
    // The flow is one dialog: the keyboard stays in it while the size is asked, and goes
    // back to the control that started the flow once it is over.
    DirectionalFocus.dialog: true
    onVisibleChanged: if (!host.visible) placeFocus.stop()
    Timer {
        id: placeFocus
        interval: 0
        onTriggered: DirectionalFocus.focusFirstControl(question)
    }

    Rectangle {
        anchors.fill: parent
        visible: host.kind === "busy"
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea { anchors.fill: parent }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    DialogFrame {
        id: question
        visible: host.kind === "choose" || host.kind === "confirm"
        heading: host.dialog ? host.dialog.title : ""
        DirectionalFocus.dialog: false
        onVisibleChanged: if (question.visible) placeFocus.restart()
        onOutsideTapped: host.dialog.dismiss()
        onBackRequested: host.dialog.dismiss()

        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: host.kind === "confirm"
            text: host.dialog ? host.dialog.message : ""
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.8)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
        }
        Repeater {
            model: host.kind === "choose" ? host.dialog.options : []
            // A source: a check on the current one, a play sign on the others, its name on
            // one line and its group below.
            delegate: FocusableCard {
                id: option
                required property int index
                required property var modelData
                objectName: "detail_download_option_" + option.index
                width: parent ? parent.width : 0
                height: 56
                borderRadius: 12
                hoverHighlight: true
                autofocus: option.index === 0
                Accessible.name: option.modelData.name
                onTap: host.dialog.pick(option.index)
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Qt.rgba(1, 1, 1, option.hovered ? 0.14 : 0.08)
                }
                Text {
                    id: mark
                    textFormat: Text.PlainText
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.modelData.current ? "\ue86c" : "\ue038"
                    color: option.modelData.current ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.iconFont
                    font.pixelSize: 22
                    Accessible.ignored: true
                }
                Column {
                    x: mark.x + mark.width + 12
                    width: option.width - x - 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: option.modelData.name
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: option.modelData.group
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
        Row {
            spacing: 12
            layoutDirection: Qt.RightToLeft
            width: parent.width
            DialogButton {
                objectName: "detail_download_yes"
                visible: host.kind === "confirm"
                primary: true
                label: L10n.tr.download
                autofocus: host.kind === "confirm"
                onTap: host.dialog.answer(true)
            }
            DialogButton {
                objectName: "detail_download_cancel"
                label: L10n.tr.cancel2
                onTap: host.kind === "confirm" ? host.dialog.answer(false) : host.dialog.dismiss()
            }
        }
    }
}
