import QtQuick
import QtQuick.Controls
import Tivalo

// The one dialog of a detail page's downloads, as its model asks: the source choice, a
// spinner while the size is asked, or the confirmation with its message. Back or a tap
// beside the card closes a question without an answer; the spinner cannot be closed.
Item {
    id: host
    objectName: "detail_download_dialog"

    property DownloadDialogModel dialog
    readonly property string kind: host.dialog ? host.dialog.kind : ""

    anchors.fill: parent
    visible: host.kind.length > 0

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
            delegate: DialogButton {
                id: option
                required property int index
                required property var modelData
                width: parent ? parent.width : implicitWidth
                label: option.modelData.name + "  ·  " + option.modelData.group
                glyph: option.modelData.current ? "\ue86c" : "\ue038"
                focus: option.index === 0
                onTap: host.dialog.pick(option.index)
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
                focus: host.kind === "confirm"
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
