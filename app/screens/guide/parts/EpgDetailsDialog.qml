import QtQuick
import QtQuick.Controls
import Tivalo

// A programme's details and what it offers at the moment they opened: the reminder bell
// (future), Schedule recording (not ended, a plain ".ts" stream, with the downloads
// service), Play (on air), Watch from start (ended, within the catch-up days). Schedule
// recording turns the card into the recording form: the conditions and a size limit.
DialogFrame {
    id: dialog
    objectName: "epg_details"

    property EpgGridModel guide
    readonly property var info: guide ? guide.details : ({})
    property bool planning: false
    property int sizeGiB: 2

    visible: info.title !== undefined
    maxWidth: 468
    heading: planning ? L10n.tr.scheduleRecording : (info.title || "")
    onVisibleChanged: {
        if (visible) {
            planning = false
            sizeGiB = 2
            placeFocus.restart()
        } else {
            placeFocus.stop()
        }
    }
    // Opening and turning into the recording form hand the keyboard to the first control
    // shown (Play when the programme is on air), once the buttons' visibility has settled.
    onPlanningChanged: if (visible) placeFocus.restart()
    Timer {
        id: placeFocus
        interval: 0
        onTriggered: DirectionalFocus.focusFirstControl(dialog)
    }
    onBackRequested: guide.closeDetails()
    onOutsideTapped: guide.closeDetails()

    // ---- the details ----
    Row {
        visible: !dialog.planning && dialog.info.bell === true
        spacing: 8
        AbstractButton {
            id: bellButton
            objectName: "epg_details_bell"
            width: 40; height: 40
            focusPolicy: Qt.StrongFocus
            Accessible.name: L10n.tr.remindMe
            Accessible.role: Accessible.Button
            Accessible.checked: dialog.info.reminderSet === true
            ToolTip.visible: hovered && !(AppContext && AppContext.tvMode)
            ToolTip.text: L10n.tr.remindMe
            onClicked: dialog.guide.detailsToggleReminder()
            Keys.onReturnPressed: dialog.guide.detailsToggleReminder()
            Keys.onEnterPressed: dialog.guide.detailsToggleReminder()
            background: Rectangle {
                radius: 20
                color: Qt.rgba(1, 1, 1, 0.08)
                border.width: bellButton.activeFocus ? 2 : 0
                border.color: "white"
            }
            contentItem: Text {
                textFormat: Text.PlainText
                text: dialog.info.reminderSet === true ? "\ue7f4" : "\ue7f5"
                font.family: Theme.iconFont
                font.pixelSize: 22
                color: dialog.info.reminderSet === true ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.6)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
        }
    }
    Row {
        visible: !dialog.planning
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: "\ue8b5"
            font.family: Theme.iconFont
            font.pixelSize: 16
            color: Qt.rgba(1, 1, 1, 0.6)
            Accessible.ignored: true
        }
        Text {
            objectName: "epg_details_line"
            textFormat: Text.PlainText
            text: dialog.info.line || ""
            color: Qt.rgba(1, 1, 1, 0.8)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
        }
    }
    Rectangle {
        visible: !dialog.planning && dialog.info.onAir === true
        width: onAirText.implicitWidth + 14; height: 22; radius: 5
        color: Theme.redAccent
        Text {
            id: onAirText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: L10n.tr.onAirNow
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 11 * Theme.textScale
            font.bold: true
        }
    }
    Flickable {
        visible: !dialog.planning && (dialog.info.description || "") !== ""
        width: parent.width
        height: Math.min(description.implicitHeight, 220)
        contentHeight: description.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Text {
            id: description
            width: parent.width
            textFormat: Text.PlainText
            text: dialog.info.description || ""
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.75)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
        }
    }
    Flow {
        visible: !dialog.planning
        width: parent.width
        spacing: 8
        DialogButton {
            objectName: "epg_details_record"
            visible: dialog.info.record === true
            glyph: "\ue061"
            label: L10n.tr.scheduleRecording
            onTap: dialog.planning = true
        }
        DialogButton {
            objectName: "epg_details_play"
            visible: dialog.info.play === true
            primary: true
            glyph: "\ue037"
            label: L10n.tr.play
            autofocus: true
            onTap: dialog.guide.detailsPlay()
        }
        DialogButton {
            objectName: "epg_details_catch_up"
            visible: dialog.info.watchFromStart === true
            glyph: "\ue042"
            label: L10n.tr.watchFromStart
            onTap: dialog.guide.detailsWatchFromStart()
        }
        DialogButton {
            objectName: "epg_details_close"
            label: L10n.tr.close
            onTap: dialog.guide.closeDetails()
        }
    }

    // ---- the recording form ----
    Text {
        visible: dialog.planning
        width: parent.width
        textFormat: Text.PlainText
        text: (dialog.info.channel || "") + " — " + (dialog.info.title || "")
        wrapMode: Text.Wrap
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 15 * Theme.textScale
        font.bold: true
    }
    Text {
        visible: dialog.planning
        width: parent.width
        textFormat: Text.PlainText
        text: dialog.info.recordingRange || ""
        wrapMode: Text.Wrap
        color: Qt.rgba(1, 1, 1, 0.75)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
    }
    Text {
        visible: dialog.planning
        width: parent.width
        textFormat: Text.PlainText
        text: L10n.tr.recordingConditions
        wrapMode: Text.Wrap
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
    }
    Flow {
        visible: dialog.planning
        width: parent.width
        spacing: 8
        Repeater {
            model: [1, 2, 4, 8]
            delegate: EpgChip {
                required property int modelData
                label: L10n.tr.recordingSizeLimit + ": " + modelData + " GiB"
                selected: dialog.sizeGiB === modelData
                onActivated: dialog.sizeGiB = modelData
            }
        }
    }
    Flow {
        visible: dialog.planning
        width: parent.width
        spacing: 8
        DialogButton {
            objectName: "epg_plan_cancel"
            label: L10n.tr.cancel
            onTap: dialog.guide.closeDetails()
        }
        DialogButton {
            objectName: "epg_plan_confirm"
            primary: true
            label: L10n.tr.scheduleRecording
            onTap: dialog.guide.detailsRecord(dialog.sizeGiB)
        }
    }
}
