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

    property Item opener: null
    // The last control outside the dialog that had the keyboard: the question's frame takes
    // the focus as it appears, before the dialog hears of it.
    property Item lastOutside: null

    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === host)
                return true
        }
        return false
    }

    anchors.fill: parent
    visible: host.kind.length > 0
    Connections {
        target: host.Window.window
        function onActiveFocusItemChanged() {
            const focused = host.Window.activeFocusItem
            if (focused && !host.holds(focused))
                host.lastOutside = focused
        }
    }
    onVisibleChanged: {
        if (host.visible) {
            host.opener = host.lastOutside
        } else {
            placeFocus.stop()
            if (host.opener && host.opener.visible)
                host.opener.forceActiveFocus(Qt.TabFocusReason)
            host.opener = null
        }
    }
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
        DirectionalFocus.enabled: true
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
            delegate: DialogButton {
                id: option
                required property int index
                required property var modelData
                objectName: "detail_download_option_" + option.index
                width: parent ? parent.width : implicitWidth
                label: option.modelData.name + "  ·  " + option.modelData.group
                glyph: option.modelData.current ? "\ue86c" : "\ue038"
                autofocus: option.index === 0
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
